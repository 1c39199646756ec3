"""Member orders of the records the back-end pushes, for their positional (array) form, and the frame shape."""

PRICE = ["contract_id", "instrument_status_value", "last", "bid", "offer", "max", "min", "o", "c", "h", "l",
         "prev_sett", "sett", "vol", "timestamp", "tradeday", "open_interest"]
DEPTH = ["contract_id", "bid_dom", "offer_dom", "last_incremental_price_id", "incremental_price_id"]
ORDER = ["api_id", "user_id", "trader_account", "exchange_name", "contract_name", "contract_date", "order_id",
         "order_status", "order_type", "order_side", "lots", "amount_filled", "price_1", "price_2",
         "average_price", "non_exec_reason", "last_updated_time", "submit_time", "client_order_id",
         "original_order_id", "good_till_date", "open_close", "hedge_flag", "idb", "c_book", "c_strategy",
         "fok_fak", "min_volume", "trade_date", "is_fixed_price", "remarks", "order_reference",
         "broker_contract_symbol", "exchange_update_time", "insert_time", "related_order", "related_order_id",
         "auto_close_price", "auto_cancel_time", "upstream_open_close", "original_user_id",
         "prev_client_order_id"]
STRATEGY_ORDER = ["st_group", "user_id", "trader_account", "exchange_name", "contract_name", "contract_date",
                  "order_id", "order_status", "order_type", "order_side", "lots", "amount_filled", "price_1",
                  "price_2", "average_price", "non_exec_reason", "last_updated_time", "submit_time",
                  "good_till_date", "client_order_id", "original_order_id", "idb", "auto_close_price",
                  "auto_cancel_time", "c_book", "c_strategy", "remarks", "time_in_force", "min_vol",
                  "is_fixed_price", "order_host_state", "pause_reason", "open_close", "hedge_flag",
                  "condition_type", "condition", "original_user_id", "related_order", "related_order_id"]
FILL = ["api_id", "exchange_name", "product_name", "contract_date", "trader_account", "fill_id", "order_id",
        "client_order_id", "original_order_id", "side", "lots", "price", "filled_time", "open_close",
        "hedge_flag", "broker_fill_id", "broker_order_id", "broker_contract_symbol", "c_strategy", "commission",
        "trade_date", "currency", "user_id", "c_book", "order_reference", "original_user_id", "request_guid",
        "request_event", "error_code", "error_message", "action_message"]
POSITION = ["exchange_name", "contract_name", "contract_date", "buys", "sells", "buy_avg_price",
            "sell_avg_price", "last_price", "un_pl", "closed_pl", "commission", "used_margin", "trader_account",
            "hedge_flag", "trade_day", "total_closed_pl", "settle_used_margin", "buy_avg_price_settle",
            "sell_avg_price_settle", "position_profit", "settle_unpl", "defer_fee", "buy_unpl_ratio",
            "sell_unpl_ratio"]
PRODUCT = ["contract_multiplier", "exchange_name", "gtc_enabled", "option_type", "product_name", "product_type",
           "tick_size", "underlying_product_name"]
CONTRACT = ["contract_date", "expiry_date", "c_p", "strike_price", "contract_term", "tick_size"]

FIELDS_BY_TYPE = {
    "MarketDataPrice": PRICE,
    "MarketDataDOMPrice": DEPTH,
    "pbOrderInfo": ORDER,
    "pbStrategyOrderInfo": STRATEGY_ORDER,
    "pbFillInfo": FILL,
}


def positional(record: dict, fields: list[str]) -> list:
    return [record.get(name) for name in fields]


def shaped(record: dict, fields: list[str], form: str):
    return positional(record, fields) if form == "positional" else record


def positions_packet(account: str, rows: list[dict], form: str):
    if form == "positional":
        return [account, [positional(row, POSITION) for row in rows]]
    return {"TraderAccount": account, "TraderAccountPositions": rows}


def pushed(message_type: str, result, form: str = "object") -> dict:
    """One pushed message: its type, a success code and the record, whole or by position."""
    fields = FIELDS_BY_TYPE.get(message_type)
    if fields is not None:
        result = shaped(result, fields, form)
    return {"type": message_type, "response_code": 0, "result": result}


def error_frame(error_code: str, error_message: str, action_message: str, message_type: str = "error") -> dict:
    return {"type": message_type, "response_code": 1, "error_code": error_code,
            "error_message": error_message, "action_message": action_message}
