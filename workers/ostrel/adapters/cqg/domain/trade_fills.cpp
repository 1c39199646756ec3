/*
 * Builds a fill from one trade of a CQG order status and the transaction that carries it. The
 * mapping first needs a fill id and gives up without one; it then settles the contract id, which
 * selects the metadata and the cached contract. Those two supply the canonical key, the tick for
 * the price and the broker's symbol. The remaining members are copied or translated from the
 * status, the transaction and the trade. No state is kept here: contracts, accounts and the base
 * time come from the caller.
 */
#include "workers/ostrel/adapters/cqg/domain/trade_fills.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

#include "shared/utils/tick_size.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"

namespace ostrel::adapters::cqg {

namespace {

using vozira_shared::utils::non_blank;

// The UTC calendar date of epoch milliseconds, within the years -9999 to 9999.
std::optional<std::string> utc_date_of_millis(std::int64_t millis) {
    using namespace std::chrono;
    // From -9999-01-01 inclusive to 10000-01-01 exclusive, in UTC. The bounds hold the year to
    // four digits, so the longest text, such as "-9999-12-31", fits the buffer with its
    // terminator.
    constexpr std::int64_t first_ms = -377'705'116'800'000, end_ms = 253'402'300'800'000;
    if (millis < first_ms || millis >= end_ms) return std::nullopt;
    // Rounding down matters before 1970: -1 ms belongs to 1969-12-31, while truncation toward zero
    // would give 1970-01-01.
    const year_month_day date{floor<days>(sys_time<milliseconds>(milliseconds(millis)))};
    char text[16];
    const int year = static_cast<int>(date.year());
    // The sign is written apart from the digits because %04d counts it in the width: year -5
    // becomes "-0005", not "-005".
    auto written = std::snprintf(text, sizeof text, year < 0 ? "-%04d-%02u-%02u" : "%04d-%02u-%02u",
                                 year < 0 ? -year : year, static_cast<unsigned>(date.month()),
                                 static_cast<unsigned>(date.day()));
    return std::string(text, static_cast<std::size_t>(written));
}

// Metadata of the trade: the first for its mapped contract, else the first for the trade's own id.
const cqg_ws_envelope::ContractMetadata* trade_metadata(const cqg_ws_envelope::OrderStatus& status,
                                                        const cqg_ws_envelope::Trade& trade, std::uint32_t contract_id) {
    // The mapped id can be the order's and differ from the trade's own, so the status may describe
    // only one of them.
    if (const auto* found = find_contract_metadata(status, contract_id)) return found;
    return find_contract_metadata(status, trade.has_specific_contract_id() ? trade.specific_contract_id()
                                                                           : trade.contract_id());
}

// A cached contract is the sole source when there is one; metadata is read only without it. A tick
// size of 0 with a price scale of 0.01 gives 0.01, and with neither positive there is no tick.
std::optional<double> tick_of(const ResolvedContract* contract, const cqg_ws_envelope::ContractMetadata* metadata) {
    const double tick = contract ? contract->tick_size : metadata ? metadata->tick_size() : 0.0;
    const double scale = contract ? contract->correct_price_scale : metadata ? metadata->correct_price_scale() : 0.0;
    if (tick > 0) return tick;
    if (scale > 0) return scale;
    return std::nullopt;
}

std::optional<std::string> contract_symbol_of(const ResolvedContract* contract,
                                              const cqg_ws_envelope::ContractMetadata* metadata) {
    if (contract) return contract->cqg_symbol;
    if (!metadata) return std::nullopt;
    if (metadata->has_contract_symbol()) return metadata->contract_symbol();
    return non_blank(metadata->dialect_contract_symbol());
}

}  // namespace

bool is_fill_transaction(std::uint32_t status) { return status == 11 || status == 13; }

// The order's contract comes first, so a fill is filed under the contract of its order. An id of 0
// counts as not given; then the trade's specific id is preferred to its general one.
std::uint32_t trade_contract_id(const cqg_ws_envelope::OrderStatus& status, const cqg_ws_envelope::Trade& trade) {
    if (status.has_order() && status.order().contract_id() != 0) return status.order().contract_id();
    return trade.has_specific_contract_id() ? trade.specific_contract_id() : trade.contract_id();
}

// The account is part of the id, so equal fill ids in two accounts stay distinct: account 17 and
// fill "A1" give "17:fill:A1".
std::string fill_event_id(std::int32_t account_id, std::string_view fill_id) {
    return std::to_string(account_id) + ":fill:" + std::string(fill_id);
}

// Reads the number in one of three ways, tried in order: a calendar date written as digits,
// milliseconds after the base time, or epoch milliseconds when there is no base time.
std::optional<std::string> trade_date_text(std::int64_t raw, std::optional<std::int64_t> base_time) {
    if (raw < 1) return std::nullopt;
    // Accepts 19000000 to 21001231, which is always eight digits, so the substrings below stay in
    // range: 20250314 gives "2025-03-14". A number whose month or day is out of range, such as
    // 20251399, goes on to the readings below.
    if (raw - 19'000'000 >= 0 && raw - 19'000'000 < 2'001'232) {
        const auto digits = std::to_string(raw);
        const int month = (raw / 100) % 100, day = raw % 100;
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
    }
    if (base_time) {
        std::int64_t instant = 0;
        // With base 1700000000000 and raw 86400000 the instant is 1700086400000, giving
        // "2023-11-15". A sum that overflows gives no date.
        if (__builtin_add_overflow(*base_time, raw, &instant)) return std::nullopt;
        return utc_date_of_millis(instant);
    }
    // Without a base time, values under this bound, which falls in March 1973, are not accepted as
    // epoch milliseconds.
    if (raw < 100'000'000'000) return std::nullopt;
    return utc_date_of_millis(raw);
}

// Sets the key and its parts together so they cannot disagree; parts the new key lacks are
// cleared. The placeholder "CQG\123" yields exchange "CQG", product "123" and no date.
void set_fill_contract(TradeFill& fill, const std::string& key) {
    fill.contract_id = key;
    auto parts = split_canonical_symbol(key);
    fill.exchange_name = std::move(parts.exchange);
    fill.product_name = std::move(parts.contract_name);
    fill.contract_date = std::move(parts.contract_date);
}

std::optional<TradeFill> map_transaction_trade_to_fill(const cqg_ws_envelope::OrderStatus& status,
                                                       const cqg_ws_envelope::TransactionStatus& transaction,
                                                       const cqg_ws_envelope::Trade& trade,
                                                       std::optional<std::int64_t> base_time,
                                                       const std::optional<std::string>& stable_client_order_id,
                                                       const ResolvedContractCache& contracts, const AccountMap& accounts) {
    std::optional<std::string> fill_id;
    // Presence chooses the source, not content: a match id that is set but blank yields no fill,
    // even if a leg execution id exists.
    if (trade.has_trade_match_id()) fill_id = non_blank(trade.trade_match_id());
    else if (trade.has_leg_execution_id()) fill_id = non_blank(trade.leg_execution_id());
    if (!fill_id) return std::nullopt;

    const auto contract_id = trade_contract_id(status, trade);
    const auto* metadata = trade_metadata(status, trade, contract_id);
    const auto* contract = find_resolved_contract(contracts, contract_id);

    TradeFill fill;
    set_fill_contract(fill, resolve_canonical_contract_symbol(contract_id, contracts, metadata));
    fill.fill_id = std::move(fill_id);
    fill.broker_fill_id = non_blank(trade.trade_id());
    if (status.has_exec_order_id()) fill.order_id = non_blank(status.exec_order_id());
    fill.broker_order_id = non_blank(status.order_id());
    fill.client_order_id = stable_client_order_id;
    fill.order_reference = non_blank(status.chain_order_id());
    // The route's client order id stands in only when the chain order id is blank.
    if (!fill.order_reference && transaction.has_route_cl_order_id())
        fill.order_reference = non_blank(transaction.route_cl_order_id());
    fill.user_id = non_blank(status.entered_by_user());
    if (transaction.has_username()) fill.original_user_id = non_blank(transaction.username());
    if (auto account = accounts.find(status.account_id()); account != accounts.end()) fill.trader_account = account->second;
    fill.side = side_from_cqg(trade.side());
    fill.open_close = open_close_from_cqg(trade.open_close_effect());
    fill.hedge_flag = hedge_flag_from_cqg(trade.speculation_type());
    // A quantity that does not convert becomes 0; an absent one leaves the member at its default.
    if (trade.has_qty()) fill.qty = decimal_to_u64(trade.qty()).value_or(0);
    if (trade.price_correct() != 0) {
        const double price = trade.price_correct();
        auto tick = tick_of(contract, metadata);
        // The raw price is kept when no tick is known or the snap gives no value, so a nonzero
        // price is not lost.
        fill.price = tick ? vozira_shared::utils::snap_to_tick_size(price, *tick).value_or(price) : price;
    }
    if (transaction.has_fill_commission()) {
        const auto& commission = transaction.fill_commission();
        if (commission.has_commission()) fill.commission = commission.commission();
        fill.currency = non_blank(commission.commission_currency());
    }
    fill.broker_contract_symbol = contract_symbol_of(contract, metadata);
    if (status.has_order() && status.order().has_algo_strategy()) fill.c_strategy = non_blank(status.order().algo_strategy());
    fill.trade_date = trade_date_text(trade.trade_date(), base_time);
    fill.timestamp = timestamp_to_rfc3339(&trade.trade_utc_timestamp());
    if (!fill.timestamp) fill.timestamp = timestamp_to_rfc3339(&transaction.trans_utc_timestamp());
    return fill;
}

}  // namespace ostrel::adapters::cqg
