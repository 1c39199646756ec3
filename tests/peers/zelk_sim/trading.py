"""Orders matched against the books, fills and positions per trader account, strategy orders on their legs."""
import asyncio
import itertools
import math
from dataclasses import dataclass, field

from .accounts import StrategyBook
from .catalogue import code_of, label_of
from .envelope import Rejected, is_kind
from .market import Book, Market, now_text, trade_day

MAX_ORDERS = 100_000
COMMISSION_PER_LOT = 1.2
FINAL = {"Filled", "Cancelled", "Rejected", "Expired"}

# The behaviour of each order-type label: how it meets the book, and its time in force.
ORDER_KINDS = {
    "Market": "market", "Limit": "limit", "GTC Limit": "limit", "GTD Limit": "limit", "Float Limit": "limit",
    "Parked Limit": "limit", "Parked GTC Limit": "limit", "Others": "limit", "POV": "limit", "TWAP": "market",
    "FAK Algo": "fak", "Stop": "stop", "GTC Stop": "stop", "GTD Stop": "stop", "Parked Stop": "stop",
    "Parked GTC Stop": "stop", "Trailing Stop": "stop", "Stop Limit": "stop_limit",
    "GTC Stop Limit": "stop_limit", "GTD Stop Limit": "stop_limit", "Parked Stop Limit": "stop_limit",
    "Parked GTC Stop Limit": "stop_limit",
}


def member(data: dict, name: str, kind, required: bool = True, default=None):
    """One member of a command's data, type-checked; a wrong one refuses the command."""
    if name not in data or data[name] is None:
        if required:
            raise Rejected("REQ0003", f"data.{name} is required", "check the command")
        return default
    value = data[name]
    if not is_kind(value, kind):
        raise Rejected("REQ0003", f"data.{name} has the wrong type", "check the command")
    return value


def optional_texts(data: dict) -> None:
    for name in ("remarks", "order_reference", "c_book", "c_strategy"):
        member(data, name, str, required=False)


def off_tick(contract, price: float) -> bool:
    ratio = price / contract.product.tick_size
    return abs(ratio - round(ratio)) > 1e-6


def code_member(data: dict, name: str, table: str, required: bool = True) -> int | None:
    code = member(data, name, int, required)
    if code is not None and label_of(table, code) is None:
        raise Rejected("REQ0004", f"data.{name}: unknown {table} code {code}", "use the enumeration mappings")
    return code


def _number_text(value) -> str:
    """A price as the trader sent it, for orders that have no book price of it."""
    is_number = isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)
    return repr(float(value)) if is_number else ""


@dataclass
class Order:
    """One outright or strategy order as the back-end keeps it."""
    order_id: str
    user: str
    account: str
    contract: object
    book: Book | None
    side: int
    kind: str
    type_code: int
    lots: int
    data: dict
    event: str
    request_guid: str | None
    price1: int | None = None
    price2: int | None = None
    status: str = "Working"
    filled: int = 0
    filled_cost: float = 0.0
    reason: str = ""
    submit_time: str = field(default_factory=now_text)
    updated: str = field(default_factory=now_text)
    strategy: dict | None = None
    timer: object = None

    @property
    def working(self) -> bool:
        return self.status not in FINAL

    @property
    def message_type(self) -> str:
        return "pbStrategyOrderInfo" if self.strategy is not None else "pbOrderInfo"

    @property
    def remaining(self) -> int:
        return self.lots - self.filled

    def price_text(self, ticks) -> str:
        return "" if ticks is None or self.book is None else self.book.text(ticks)

    def average_text(self) -> str:
        if not self.filled:
            return ""
        decimals = self.contract.product.decimals if self.strategy is None else 6
        return f"{self.filled_cost / self.filled:.{decimals}f}"

    def record(self) -> dict:
        data, strategy = self.data, self.strategy
        common = {
            "user_id": self.user, "trader_account": self.account,
            "exchange_name": "STRATEGY" if strategy else data["exchange_name"],
            "contract_name": (strategy or data)["contract_name"],
            "contract_date": (strategy or data)["contract_date"],
            "order_id": self.order_id, "order_status": code_of("order_status", self.status),
            "order_type": self.type_code, "order_side": self.side, "lots": self.lots, "amount_filled": self.filled,
            "price_1": self._price1_text(), "price_2": self._price2_text(), "average_price": self.average_text(),
            "non_exec_reason": self.reason, "last_updated_time": self.updated, "submit_time": self.submit_time,
            "client_order_id": data["client_order_id"], "original_order_id": "", "good_till_date": "",
            "c_book": data.get("c_book") or "", "c_strategy": data.get("c_strategy") or "",
            "is_fixed_price": bool(data.get("is_fixed_price")), "remarks": data.get("remarks") or "",
            "original_user_id": "", "related_order": "", "related_order_id": "", "auto_close_price": "",
            "auto_cancel_time": "",
        }
        if strategy:
            return {**common, "st_group": data["st_group"], "idb": None, "time_in_force": None,
                    "min_vol": data.get("min_active_vol") or 0, "order_host_state": 1 if self.working else 0,
                    "pause_reason": "paused by trader" if self.status == "Paused" else "",
                    "open_close": data.get("open_close") or [], "hedge_flag": data.get("hedge_flag") or [],
                    "condition_type": 0, "condition": ""}
        return {**common, "api_id": "zelk-sim", "open_close": data.get("open_close", 0),
                "hedge_flag": data.get("hedge_flag", 1), "idb": "", "fok_fak": "FAK" if self.kind == "fak" else None,
                "min_volume": 0, "trade_date": trade_day(), "order_reference": data.get("order_reference") or "",
                "broker_contract_symbol": f"{data['contract_name']}{data['contract_date']}",
                "exchange_update_time": self.updated, "insert_time": self.submit_time,
                "upstream_open_close": data.get("open_close", 0), "prev_client_order_id": ""}

    def _price1_text(self) -> str:
        if self.strategy is not None or self.price1 is None:
            return _number_text(self.data.get("price1"))
        return self.price_text(self.price1)

    def _price2_text(self) -> str | None:
        if self.strategy is not None or self.price2 is None:
            return _number_text(self.data.get("price2")) or None
        return self.price_text(self.price2)


@dataclass
class Position:
    account: str
    contract: object
    hedge_flag: int
    buys: int = 0
    sells: int = 0
    buy_cost: float = 0.0
    sell_cost: float = 0.0
    commission: float = 0.0

    def add(self, side: int, lots: int, price: float) -> None:
        if side == code_of("order_side", "Buy"):
            self.buys, self.buy_cost = self.buys + lots, self.buy_cost + lots * price
        else:
            self.sells, self.sell_cost = self.sells + lots, self.sell_cost + lots * price
        self.commission += COMMISSION_PER_LOT * lots

    def row(self, book: Book) -> dict:
        multiplier = self.contract.product.multiplier
        buy_avg = self.buy_cost / self.buys if self.buys else 0.0
        sell_avg = self.sell_cost / self.sells if self.sells else 0.0
        last = book.price(book.last)
        net = self.buys - self.sells
        closed = min(self.buys, self.sells) * (sell_avg - buy_avg) * multiplier
        open_pl = (net * (last - buy_avg) if net > 0 else -net * (sell_avg - last)) * multiplier
        margin = abs(net) * abs(last) * multiplier * 0.1
        return {
            "exchange_name": self.contract.product.exchange, "contract_name": self.contract.product.name,
            "contract_date": self.contract.date, "buys": self.buys, "sells": self.sells,
            "buy_avg_price": buy_avg, "sell_avg_price": sell_avg, "last_price": book.text(book.last),
            "un_pl": round(open_pl, 2), "closed_pl": round(closed, 2), "commission": round(self.commission, 2),
            "used_margin": round(margin, 2), "trader_account": self.account, "hedge_flag": self.hedge_flag,
            "trade_day": trade_day(), "total_closed_pl": round(closed, 2), "settle_used_margin": round(margin, 2),
            "buy_avg_price_settle": buy_avg, "sell_avg_price_settle": sell_avg,
            "position_profit": round(open_pl, 2), "settle_unpl": round(open_pl, 2), "defer_fee": 0.0,
            "buy_unpl_ratio": 0.0, "sell_unpl_ratio": 0.0,
        }


class Trading:
    """The order book of every user. Results leave through the sink: order updates, fills, positions and
    the depth changes that fills cause."""

    def __init__(self, market: Market, sink):
        self.market = market
        self.sink = sink
        self.orders: dict[str, dict[str, Order]] = {}
        self.positions: dict[tuple, Position] = {}
        self.working: dict[str, Order] = {}
        self._ids = itertools.count(1001)
        self._fill_ids = itertools.count(1)

    # ----- commands -----

    def add_outright(self, user, data: dict, event: str, guid) -> None:
        twap = event == "user:trade_order:twap:add"
        order = self._new_order(user, data, event, guid, twap)
        if twap and order.status != "Rejected":
            return self._start_twap(order)
        self._publish(order)
        if order.status != "Rejected" and order.kind not in ("stop", "stop_limit"):
            self._match(order)  # stops wait for the market to reach their trigger

    def amend_outright(self, user, data: dict) -> None:
        order = self._working_order(user, member(data, "client_order_id", str))
        lots = member(data, "lots", int, required=False, default=order.lots)
        price1 = member(data, "price1", (int, float), required=False)
        optional_texts(data)
        if lots <= order.filled:
            raise Rejected("ORD0003", "amended lots must exceed the filled lots", "check the amendment")
        if price1 is not None and off_tick(order.contract, price1):
            raise Rejected("ORD0007", "price is not a multiple of the tick size", "check the amendment")
        if price1 is not None and order.kind != "market":
            order.price1 = self._ticks(order.book, price1)
        for name in ("remarks", "order_reference", "c_book", "c_strategy"):
            if name in data:
                order.data[name] = data[name]
        order.lots, order.updated = lots, now_text()
        self._publish(order)
        self._match(order)

    def cancel_outright(self, user, data: dict) -> None:
        order = self._working_order(user, member(data, "client_order_id", str))
        self._finish(order, "Cancelled", "cancelled by trader")

    def add_strategy(self, user, data: dict, event: str, guid) -> Order:
        """Takes a strategy order in; it starts working with start_strategy, once the add is answered."""
        name, date = member(data, "contract_name", str), member(data, "contract_date", str)
        strategy = StrategyBook(user).find(name, date)
        if strategy is None:
            raise Rejected("ST0404", f"strategy contract {name}\\{date} not found", "create the strategy contract")
        accounts = member(data, "trader_accounts", list)
        if not accounts or not all(a in user.trader_accounts for a in accounts):
            raise Rejected("ORD0005", "trader_accounts must name accounts of this user", "check the accounts")
        type_code = code_member(data, "order_type", "order_type")
        side = code_member(data, "order_side", "order_side")
        lots = member(data, "lots", int)
        member(data, "client_order_id", str)
        kind = ORDER_KINDS.get(label_of("order_type", type_code), "limit")
        member(data, "price1", (int, float), required=kind != "market")
        member(data, "price2", (int, float), required=False)
        optional_texts(data)
        order = Order(f"S{user.name}|{next(self._ids)}", user.name, accounts[0], None, None, side, kind, type_code,
                      lots, {**data, "st_group": user.st_group}, event, guid, strategy=strategy)
        self._remember(order)
        return order

    def start_strategy(self, order: Order) -> None:
        self._publish(order)
        self._match_strategy(order)

    def control_strategy(self, user, data: dict) -> None:
        order = self._strategy_order(user, member(data, "order_id", str))
        action = label_of("strategy_control_action", member(data, "action", int))
        if action == "Cancel":
            return self._finish(order, "Cancelled", "cancelled by trader")
        if action not in ("Pause", "Resume"):
            raise Rejected("REQ0004", "data.action: unknown strategy control action", "use the enumeration mappings")
        order.status, order.updated = ("Paused" if action == "Pause" else "Working"), now_text()
        self._publish(order)
        self._match_strategy(order)

    def amend_strategy(self, user, data: dict) -> None:
        order = self._strategy_order(user, member(data, "order_id", str))
        lots = member(data, "lots", int, required=False, default=order.lots)
        if lots <= order.filled:
            raise Rejected("ORD0003", "amended lots must exceed the filled lots", "check the amendment")
        for name in ("price1", "price2"):
            member(data, name, (int, float), required=False)
        optional_texts(data)
        for name in ("price1", "price2", "remarks", "c_book", "c_strategy"):
            if data.get(name) is not None:
                order.data[name] = data[name]
        order.lots, order.updated = lots, now_text()
        self._publish(order)
        self._match_strategy(order)

    # ----- the market moved -----

    def market_moved(self, contract_ids: set) -> None:
        for order in list(self.working.values()):
            if not order.working:
                del self.working[order.order_id]
            elif order.strategy is not None:
                self._match_strategy(order)
            elif order.contract.contract_id in contract_ids and order.timer is None:
                self._match(order)

    def user_orders(self, name: str) -> list[Order]:
        return list(self.orders.get(name, {}).values())

    def position_rows(self, account: str) -> list[dict]:
        return [p.row(self.market.book(p.contract)) for key, p in self.positions.items() if key[0] == account]

    # ----- order intake -----

    def _new_order(self, user, data: dict, event: str, guid, twap: bool) -> Order:
        for name in ("exchange_name", "contract_name", "contract_date", "trader_account", "client_order_id"):
            member(data, name, str)
        if not data["client_order_id"].strip():
            raise Rejected("REQ0003", "data.client_order_id must not be blank", "check the command")
        optional_texts(data)
        member(data, "price2", (int, float), required=False)
        side = code_member(data, "order_side", "order_side")
        code_member(data, "open_close", "open_close")
        code_member(data, "hedge_flag", "hedge_flag")
        lots = member(data, "total_lots" if twap else "lots", int)
        type_code = code_of("order_type", "TWAP") if twap else code_member(data, "order_type", "order_type")
        kind = ORDER_KINDS.get(label_of("order_type", type_code), "limit")
        contract = self.market.catalogue.find(data["exchange_name"], data["contract_name"], data["contract_date"])
        book = self.market.book(contract) if contract else None
        order = Order(f"{user.name}|{next(self._ids)}", user.name, data["trader_account"], contract, book, side,
                      kind, type_code, lots, dict(data), event, guid)
        order.reason = self._refusal(user, order, data)
        if order.reason:
            order.status = "Rejected"
        elif kind != "market":
            order.price1 = self._ticks(book, data["price1"])
            if data.get("price2") is not None:
                order.price2 = self._ticks(book, data["price2"])
        self._remember(order)
        return order

    def _refusal(self, user, order: Order, data: dict) -> str:
        """The business reason an order is refused, or nothing."""
        if order.contract is None:
            return "unknown contract"
        if order.account not in user.trader_accounts:
            return "trader account not permitted"
        if order.lots <= 0:
            return "lots must be positive"
        if order.kind == "market":
            return ""
        price1 = data.get("price1")
        if isinstance(price1, bool) or not isinstance(price1, (int, float)) or not math.isfinite(price1):
            return "price1 is required for this order type"
        if order.kind == "stop_limit" and not isinstance(data.get("price2"), (int, float)):
            return "price2 (the trigger price) is required for a stop limit order"
        if off_tick(order.contract, price1):
            return "price is not a multiple of the tick size"
        limits = order.book.limits()
        if limits and not limits[0] <= self._ticks(order.book, price1) <= limits[1]:
            return "price outside the daily limits"
        return ""

    def _remember(self, order: Order) -> None:
        orders = self.orders.setdefault(order.user, {})
        if sum(len(o) for o in self.orders.values()) >= MAX_ORDERS:
            raise Rejected("ORD0009", "order limit of the simulator reached", "restart the simulator")
        client_id = order.data["client_order_id"]
        if client_id in orders and orders[client_id].working:
            raise Rejected("ORD0004", f"client_order_id {client_id} is already working", "use a new client order id")
        orders[client_id] = order
        self.working[order.order_id] = order

    def _working_order(self, user, client_order_id: str) -> Order:
        order = self.orders.get(user.name, {}).get(client_order_id)
        if order is None or order.strategy is not None:
            raise Rejected("ORD0002", f"order not found: {client_order_id}", "refresh the orders")
        if not order.working:
            raise Rejected("ORD0003", f"order {client_order_id} is no longer working", "refresh the orders")
        return order

    def _strategy_order(self, user, order_id: str) -> Order:
        order = next((o for o in self.user_orders(user.name) if o.order_id == order_id and o.strategy), None)
        if order is None:
            raise Rejected("ORD0002", f"strategy order not found: {order_id}", "refresh the orders")
        if not order.working:
            raise Rejected("ORD0003", f"strategy order {order_id} is no longer working", "refresh the orders")
        return order

    @staticmethod
    def _ticks(book: Book, price: float) -> int:
        return round(price / book.contract.product.tick_size)

    # ----- matching -----

    def _match(self, order: Order) -> None:
        if not order.working or order.status == "Paused":
            return
        book, buy = order.book, order.side == code_of("order_side", "Buy")
        if order.kind in ("stop", "stop_limit"):
            trigger = order.price1 if order.kind == "stop" else order.price2
            if not (book.last >= trigger if buy else book.last <= trigger):
                return
            order.kind = "market" if order.kind == "stop" else "limit"
            order.status = "Triggered"
            self._publish(order)
        self._take(order, order.remaining, order.price1 if order.kind in ("limit", "fak") else None)
        if order.remaining and order.kind in ("market", "fak"):
            self._finish(order, "Cancelled", "no more liquidity for the remainder")

    def _take(self, order: Order, lots: int, limit: int | None) -> None:
        """Fills up to lots against the opposite side, best level first, never through the limit."""
        book, buy = order.book, order.side == code_of("order_side", "Buy")
        side = book.offers if buy else book.bids
        changed = {}
        for ticks in sorted(side, reverse=not buy):
            if lots <= 0 or (limit is not None and (ticks > limit if buy else ticks < limit)):
                break
            size = min(side[ticks], lots)
            book.take(side, ticks, size)
            changed[ticks] = side.get(ticks, 0)
            book.trade(ticks, size)
            lots -= size
            self._fill(order, size, ticks, book.price(ticks))
        if changed:
            self.sink.book_changed(book, {} if buy else changed, changed if buy else {})

    def _fill(self, order: Order, lots: int, ticks: int, price: float) -> None:
        order.filled += lots
        order.filled_cost += lots * price
        order.status, order.updated = ("Filled" if not order.remaining else "PartFilled"), now_text()
        self._publish(order)
        self._leg_fill(order, order.contract, order.side, lots, order.book.text(ticks), price)

    def _leg_fill(self, order: Order, contract, side: int, lots: int, price_text: str, price: float) -> None:
        hedge = order.data.get("hedge_flag", 1)
        hedge = hedge[0] if isinstance(hedge, list) and hedge else (hedge if isinstance(hedge, int) else 1)
        open_close = order.data.get("open_close", 0)
        open_close = open_close[0] if isinstance(open_close, list) and open_close else (
            open_close if isinstance(open_close, int) else 0)
        fill_id = next(self._fill_ids)
        self.sink.fill(order.user, {
            "api_id": "zelk-sim", "exchange_name": contract.product.exchange, "product_name": contract.product.name,
            "contract_date": contract.date, "trader_account": order.account, "fill_id": f"F{fill_id}",
            "order_id": order.order_id, "client_order_id": order.data["client_order_id"], "original_order_id": None,
            "side": side, "lots": lots, "price": price_text, "filled_time": now_text(), "open_close": open_close,
            "hedge_flag": hedge, "broker_fill_id": f"X{fill_id}", "broker_order_id": f"X{order.order_id}",
            "broker_contract_symbol": f"{contract.product.name}{contract.date}",
            "c_strategy": order.data.get("c_strategy") or "", "commission": round(COMMISSION_PER_LOT * lots, 2),
            "trade_date": trade_day(), "currency": "USD", "user_id": order.user,
            "c_book": order.data.get("c_book"), "order_reference": order.data.get("order_reference") or "",
            "original_user_id": "", "request_guid": order.request_guid, "request_event": order.event,
            "error_code": None, "error_message": None, "action_message": None})
        key = (order.account, contract.contract_id, hedge)
        position = self.positions.setdefault(key, Position(order.account, contract, hedge))
        position.add(side, lots, price)
        self.sink.positions(order.user, order.account)

    def _finish(self, order: Order, status: str, reason: str) -> None:
        if order.timer is not None:
            order.timer.cancel()
            order.timer = None
        order.status, order.reason, order.updated = status, reason, now_text()
        self._publish(order)

    def _publish(self, order: Order) -> None:
        self.sink.order(order.user, order.message_type, order.record())

    # ----- TWAP: equal slices at the market, one per slice time -----

    def _start_twap(self, order: Order) -> None:
        total = member(order.data, "twap_total_time_seconds", (int, float))
        slice_time = member(order.data, "twap_slice_time_seconds", (int, float))
        if total <= 0 or slice_time <= 0:
            return self._finish(order, "Rejected", "twap times must be positive")
        slices = max(1, round(total / slice_time))
        self._publish(order)
        self._twap_slice(order, slices, float(slice_time))

    def _twap_slice(self, order: Order, slices_left: int, slice_time: float) -> None:
        order.timer = None
        if not order.working:
            return
        self._take(order, math.ceil(order.remaining / slices_left), None)
        if not order.remaining:
            return
        if slices_left <= 1:
            return self._finish(order, "Cancelled", "twap ended before the total was filled")
        order.timer = asyncio.get_running_loop().call_later(
            slice_time, self._twap_slice, order, slices_left - 1, slice_time)

    # ----- strategy orders: priced from the legs' books, filled leg by leg -----

    def _legs(self, order: Order):
        legs = []
        for leg in order.strategy["leg_contracts"]:
            contract = self.market.catalogue.find(leg["exchange_name"], leg["contract_name"], leg["contract_date"])
            if contract is None:
                return None
            legs.append((leg, contract, self.market.book(contract)))
        return legs

    def _match_strategy(self, order: Order) -> None:
        if order.status not in ("Working", "PartFilled"):
            return
        legs = self._legs(order)
        if not legs:
            order.reason = "a leg contract is unknown"
            return
        buy = order.side == code_of("order_side", "Buy")
        sign = lambda leg: 1 if label_of("strategy_leg_contract_side", leg["side"]) == "Buy" else -1
        touch = lambda book, s: book.best_offer() if s > 0 else book.best_bid()
        if any(touch(book, sign(leg) * (1 if buy else -1)) is None for leg, _, book in legs):
            return
        price = sum(sign(leg) * leg["lots_multiplier"] * book.price(touch(book, sign(leg) * (1 if buy else -1)))
                    for leg, _, book in legs)
        limit = order.data.get("price1")
        if order.kind != "market" and (price > limit if buy else price < limit):
            return
        lots = order.remaining
        order.filled, order.filled_cost = order.lots, order.filled_cost + lots * price
        order.status, order.reason, order.updated = "Filled", "", now_text()
        self._publish(order)
        for leg, contract, book in legs:
            leg_side = sign(leg) * (1 if buy else -1)
            ticks = touch(book, leg_side)
            side_code = code_of("order_side", "Buy" if leg_side > 0 else "SELL")
            self._leg_fill(order, contract, side_code, max(1, round(lots * leg["lots_multiplier"])),
                           book.text(ticks), book.price(ticks))
