/*
 * Builds the system's fill and position records from the decoded back-end ones. Numeric codes go
 * through the map functions of the order conversion, using the caller's code table, and a code
 * without a known label gives no value rather than an error. Texts for which empty means that
 * nothing was sent pass through non_empty.
 */
#include "workers/ostrel/adapters/zelk/domain/trade_fill_dm.hpp"

#include "workers/ostrel/adapters/zelk/domain/float_text.hpp"
#include "workers/ostrel/adapters/zelk/domain/trade_order_dm.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace wire = vozira_shared::nats::nats_payload::ostrel;

// Plain std::string members such as user_id convert to the optional parameter, so one helper
// serves both kinds. Text of white space alone is kept.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

wire::TraderAccountPosition to_position(const ZelkEnumCodes& codes, const ZelkTraderAccountPosition& z) {
    // Copies the inherited part only, which drops hedge_code; the flag is then set from that code,
    // because decoding fills hedge_code instead of hedge_flag.
    wire::TraderAccountPosition row = z;
    row.last_price = non_empty(z.last_price);
    row.hedge_flag = map_hedge_flag_code(codes, z.hedge_code);
    return row;
}

}  // namespace

wire::TradeFill to_trade_fill(const ZelkEnumCodes& codes, const ZelkTradeFill& z) {
    wire::TradeFill fill;
    fill.contract_id = z.exchange_name + "\\" + z.product_name + "\\" + z.contract_date;
    fill.api_id = z.api_id;
    fill.user_id = non_empty(z.user_id);
    fill.trader_account = z.trader_account;
    fill.exchange_name = z.exchange_name;
    fill.product_name = z.product_name;
    fill.contract_date = z.contract_date;
    fill.fill_id = z.fill_id;
    fill.client_order_id = z.client_order_id;
    fill.original_order_id = non_empty(z.original_order_id);
    fill.side = map_order_side_code(codes, z.side);
    // The cast alone would turn -1 into 18446744073709551615, so a negative count becomes 0 first.
    fill.qty = z.lots < 0 ? 0 : static_cast<std::uint64_t>(z.lots);
    fill.price = read_float_text(z.price);
    fill.order_id = z.order_id;
    fill.open_close = map_open_close_code(codes, z.open_close);
    // A missing code skips the lookup, but a sent 0 is looked up like any other code.
    if (z.hedge_flag) fill.hedge_flag = map_hedge_flag_code(codes, *z.hedge_flag);
    fill.broker_fill_id = z.broker_fill_id;
    fill.broker_order_id = z.broker_order_id;
    fill.broker_contract_symbol = z.broker_contract_symbol;
    fill.c_strategy = non_empty(z.c_strategy);
    fill.commission = z.commission;
    fill.trade_date = non_empty(z.trade_date);
    fill.currency = z.currency;
    fill.c_book = non_empty(z.c_book);
    fill.order_reference = non_empty(z.order_reference);
    fill.original_user_id = non_empty(z.original_user_id);
    fill.timestamp = non_empty(z.filled_time);
    return fill;
}

wire::TraderAccountPositionsPacket to_positions_packet(const ZelkEnumCodes& codes,
                                                       const ZelkTraderAccountPositionsPacket& packet) {
    wire::TraderAccountPositionsPacket out;
    out.trader_account = packet.trader_account;
    out.trader_account_positions.reserve(packet.positions.size());
    for (const auto& row : packet.positions) out.trader_account_positions.push_back(to_position(codes, row));
    return out;
}

}  // namespace ostrel::adapters::zelk
