/*
 * Maps CQG order statuses onto the system's orders. map_order_status finds the contract in the
 * resolved cache and the metadata in the status, settles scale and tick, builds the canonical
 * symbol, translates codes, quantities, prices and times, and returns the order with its CQG
 * route. The caches and the account map belong to the caller and the mapping only reads them; a
 * cached contract is preferred to the metadata for symbol, scale and tick. Codes that do not
 * translate leave their field empty or, for the status, at others, and the rest of the order still
 * comes through.
 */
#include "workers/ostrel/adapters/cqg/domain/orders.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "shared/utils/ascii.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/tick_size.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

using vozira_shared::utils::trim_white_space;
using namespace order_enums;

// Raw CQG codes are stored as signed 32-bit numbers; one of 2,147,483,648 or more gives nothing
// rather than turning negative.
std::optional<std::int32_t> below_2_31(std::uint32_t code) {
    if (code > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(code);
}

std::optional<OrderType> order_type_from_cqg(std::uint32_t code) {
    switch (code) {
        case 1: return OrderType::Market;
        case 2: return OrderType::Limit;
        case 3: return OrderType::Stop;
        case 4: return OrderType::StopLimit;
        default: return std::nullopt;
    }
}

std::optional<TimeInForce> time_in_force_from_cqg(std::uint32_t code) {
    switch (code) {
        case 1: return TimeInForce::Day;
        case 2: return TimeInForce::Gtc;
        case 3: return TimeInForce::Gtd;
        default: return std::nullopt;
    }
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_month(std::string_view two) {
    return two.size() == 2 && ((two[0] == '0' && two[1] >= '1' && two[1] <= '9') ||
                               (two[0] == '1' && two[1] >= '0' && two[1] <= '2'));
}

bool is_cqg_exchange(std::string_view exchange) { return vozira_shared::utils::equals_ignoring_ascii_case(exchange, "cqg"); }

// The exchange of a key built from metadata: the most counted exchange of the cached
// contracts of the root, preferring any that is not CQG's own word; the metadata's
// instrument group before a CQG word; "CQG" when nothing is known.
std::string exchange_for_root(std::string_view root, const ResolvedContractCache& contracts,
                              const cqg_ws_envelope::ContractMetadata& metadata) {
    const auto found = contracts.exchanges_by_root.find(std::string(root));
    const auto* counts = found == contracts.exchanges_by_root.end() ? nullptr : &found->second;
    // Finds the best of one group of names, either CQG's own word or the others. On equal counts
    // the first one met in the container's order stays.
    auto most_counted = [counts](bool cqg_words) -> std::optional<std::string> {
        if (!counts) return std::nullopt;
        const std::string* best = nullptr;
        std::size_t best_count = 0;
        for (const auto& [exchange, count] : *counts) {
            if (count == 0 || is_cqg_exchange(exchange) != cqg_words) continue;
            if (!best || count > best_count) best = &exchange, best_count = count;
        }
        return best ? std::optional(*best) : std::nullopt;
    };
    // CBOT counted 3 times beats CQG counted 5 times, because CQG's own word is asked for only
    // after the instrument group is found blank.
    if (auto exchange = most_counted(false)) return *exchange;
    if (auto group = trim_white_space(metadata.instrument_group_name()); !group.empty()) return std::string(group);
    if (auto exchange = most_counted(true)) return *exchange;
    return "CQG";
}

// Prices of a status: the scaled integer times the scale, snapped to the tick when that gives a value.
double price_of(std::int64_t scaled, double scale, double tick) {
    const double price = static_cast<double>(scaled) * scale;
    return vozira_shared::utils::snap_to_tick_size(price, tick).value_or(price);
}

// The limit price is the main price and the stop goes to price2; with a stop alone the stop is the
// main price and price2 stays unset. Without either, no price field is touched.
void set_prices(Order& order, const cqg_ws_envelope::Order& cqg, double scale, double tick) {
    using vozira_shared::utils::format_price_to_tick_size;
    std::optional<double> price;
    if (cqg.has_scaled_limit_price()) {
        price = price_of(cqg.scaled_limit_price(), scale, tick);
        if (cqg.has_scaled_stop_price())
            order.price2 = format_price_to_tick_size(price_of(cqg.scaled_stop_price(), scale, tick), tick);
    } else if (cqg.has_scaled_stop_price()) {
        price = price_of(cqg.scaled_stop_price(), scale, tick);
    }
    if (!price) return;
    order.price = price;
    order.price1 = format_price_to_tick_size(*price, tick);
}

std::optional<std::string> comment_of(const cqg_ws_envelope::Order& cqg) {
    // The first attribute called comment, in upper or lower case, decides: if it has no value,
    // later ones are not looked at.
    for (const auto& attribute : cqg.user_attributes()) {
        if (!vozira_shared::utils::equals_ignoring_ascii_case(attribute.name(), "comment")) continue;
        if (!attribute.has_value()) return std::nullopt;
        return attribute.value();
    }
    return std::nullopt;
}

}  // namespace

AccountMap make_account_map(const std::vector<CqgTradeAccount>& accounts) {
    AccountMap map;
    for (const auto& account : accounts) map.insert_or_assign(account.account_id, account.brokerage_account_number);
    return map;
}

const ResolvedContract* find_resolved_contract(const ResolvedContractCache& contracts, std::uint32_t contract_id) {
    auto found = contracts.resolved_by_contract_id.find(contract_id);
    return found == contracts.resolved_by_contract_id.end() ? nullptr : &found->second;
}

// Gives the first metadata of that contract in the status, or null; the pointer leads into the
// status and must not outlive it.
const cqg_ws_envelope::ContractMetadata* find_contract_metadata(const cqg_ws_envelope::OrderStatus& status,
                                                                std::uint32_t contract_id) {
    for (const auto& metadata : status.contract_metadata())
        if (metadata.contract_id() == contract_id) return &metadata;
    return nullptr;
}

std::optional<std::string> primary_contract_symbol(const cqg_ws_envelope::ContractMetadata& metadata) {
    if (metadata.has_contract_symbol())
        if (auto symbol = trim_white_space(metadata.contract_symbol()); !symbol.empty()) return std::string(symbol);
    if (auto symbol = trim_white_space(metadata.dialect_contract_symbol()); !symbol.empty()) return std::string(symbol);
    return std::nullopt;
}

// Works on the last run of letters and digits: in F.US.ZCN25 that is ZCN25, which splits into ZC
// and the month of N25, 202507. Only a text without letters or digits leaves the run empty, and
// the length checks below then turn it away.
std::optional<ProductAndDate> parse_product_and_contract_date(std::string_view symbol) {
    std::string_view run;
    for (std::size_t end = symbol.size(); end > 0 && run.empty();) {
        while (end > 0 && !is_ascii_alnum(symbol[end - 1])) --end;
        std::size_t begin = end;
        while (begin > 0 && is_ascii_alnum(symbol[begin - 1])) --begin;
        run = symbol.substr(begin, end - begin);
        end = begin;
    }
    const auto piece = vozira_shared::utils::to_ascii_upper(run);
    const std::string_view view(piece);
    // A written-out month is looked for only in more than eight characters, so with at least three
    // before the final six: CBOTZC202507 gives CBOTZC and 202507.
    if (view.size() > 8) {
        const auto tail = view.substr(view.size() - 6);
        if (tail.substr(0, 2) == "20" && is_month(tail.substr(4)))
            return ProductAndDate{std::string(view.substr(0, view.size() - 6)), std::string(tail)};
    }
    if (view.size() < 4) return std::nullopt;
    auto date = vozira_shared::utils::futures_code_to_yyyymm(view.substr(view.size() - 3));
    if (!date) return std::nullopt;
    return ProductAndDate{std::string(view.substr(0, view.size() - 3)), std::move(*date)};
}

std::string resolve_canonical_contract_symbol(std::uint32_t contract_id, const ResolvedContractCache& contracts,
                                              const cqg_ws_envelope::ContractMetadata* metadata) {
    // The cached symbol comes first, so an order carries the same key as the resolved contract. A
    // symbol is built from metadata only when it splits into product and month; otherwise the
    // contract id stands in, as in CQG\123.
    if (const auto* contract = find_resolved_contract(contracts, contract_id)) return contract->canonical_symbol;
    const auto placeholder = "CQG\\" + std::to_string(contract_id);
    if (!metadata) return placeholder;
    auto symbol = primary_contract_symbol(*metadata);
    if (!symbol) return placeholder;
    auto parsed = parse_product_and_contract_date(*symbol);
    if (!parsed) return placeholder;
    return exchange_for_root(parsed->product, contracts, *metadata) + "\\" + parsed->product + "\\" + parsed->date;
}

CanonicalParts split_canonical_symbol(std::string_view key) {
    CanonicalParts parts;
    std::optional<std::string>* slots[] = {&parts.exchange, &parts.contract_name, &parts.contract_date};
    for (auto* slot : slots) {
        const auto cut = key.find('\\');
        const auto part = key.substr(0, cut);
        // An empty part leaves its field unset but still takes its place: CBOT\\202507 gives
        // exchange and date without a name. Anything after a third backslash is dropped.
        if (!part.empty()) *slot = std::string(part);
        if (cut == std::string_view::npos) break;
        key.remove_prefix(cut + 1);
    }
    return parts;
}

std::optional<std::string> timestamp_to_rfc3339(const cqg_ws_envelope::Timestamp* timestamp) {
    using namespace std::chrono;
    if (!timestamp) return std::nullopt;
    // Years 0000 to 9999 only: seconds of 0000-01-01 and 10000-01-01.
    constexpr std::int64_t first = -62'167'219'200, end = 253'402'300'800;
    std::int64_t seconds = timestamp->seconds();
    std::int64_t nanos = timestamp->nanos();
    // A coarse check first, so that the arithmetic below cannot overflow. The margin leaves room
    // for nanos worth two whole seconds, either way, to carry the time back into range; the exact
    // check follows once they are added.
    if (seconds < first - 2 || seconds > end + 2) return std::nullopt;
    seconds += nanos / 1'000'000'000;
    nanos %= 1'000'000'000;
    // The remainder takes the sign of nanos, so a negative one borrows a second to land in 0 to
    // 999,999,999: 10 s and -1 ns become 9 s and 999,999,999 ns.
    if (nanos < 0) nanos += 1'000'000'000, seconds -= 1;
    if (seconds < first || seconds >= end) return std::nullopt;
    const sys_seconds instant{std::chrono::seconds(seconds)};
    // floor goes back to the start of the day before 1970 as well, where a plain cast would round
    // towards 1970 and make the time of day negative.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    char text[40];
    auto written = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                 static_cast<long long>(time.seconds().count()));
    std::string out(text, static_cast<std::size_t>(written));
    if (nanos != 0) {
        // Nine padded digits, then the trailing zeros come off: 500,000,000 ns gives .5. nanos is
        // not 0 here, so the loop stops at a digit.
        std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
        std::string fraction(text);
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    return out + "Z";
}

double decimal_value(const cqg_ws_envelope::Decimal& decimal) {
    const auto significand = static_cast<double>(decimal.significand());
    const int exponent = decimal.exponent();
    // Dividing by an exact power of ten keeps 25e-1 at 2.5, where multiplying by 0.1 need not.
    if (exponent < 0) return significand / std::pow(10.0, -exponent);
    return significand * std::pow(10.0, exponent);
}

namespace {

// The Decimal as a whole number of type T, exactly; nothing when it has a fraction or does not fit.
template <class T>
std::optional<T> decimal_to_whole(const cqg_ws_envelope::Decimal& decimal) {
    // 128 bits hold a 64-bit significand times ten, so the range check after each step comes
    // before any overflow.
    __int128 value = decimal.significand();
    std::int64_t exponent = decimal.exponent();
    constexpr __int128 low = std::numeric_limits<T>::min(), high = std::numeric_limits<T>::max();
    // Each negative power must divide without remainder: 250e-1 gives 25, 25e-1 gives nothing.
    for (; exponent < 0; ++exponent) {
        if (value % 10 != 0) return std::nullopt;
        value /= 10;
    }
    for (; exponent > 0 && value != 0; --exponent) {
        value *= 10;
        if (value < low || value > high) return std::nullopt;
    }
    if (value < low || value > high) return std::nullopt;
    return static_cast<T>(value);
}

}  // namespace

std::optional<std::int32_t> decimal_to_i32(const cqg_ws_envelope::Decimal& decimal) {
    return decimal_to_whole<std::int32_t>(decimal);
}

std::optional<CanonicalOrderSide> side_from_cqg(std::uint32_t code) {
    if (code == 1) return CanonicalOrderSide::Buy;
    if (code == 2) return CanonicalOrderSide::Sell;
    return std::nullopt;
}

std::optional<CanonicalOpenClose> open_close_from_cqg(std::uint32_t code) {
    if (code == 1) return CanonicalOpenClose::Open;
    // Two CQG codes mean a close, and the canonical value does not keep them apart; the raw code
    // goes into the order's open_close.
    if (code == 2 || code == 3) return CanonicalOpenClose::Close;
    return std::nullopt;
}

std::optional<CanonicalHedgeFlag> hedge_flag_from_cqg(std::uint32_t code) {
    switch (code) {
        case 1: return CanonicalHedgeFlag::Speculate;
        case 2: return CanonicalHedgeFlag::Arbitrage;
        case 3: return CanonicalHedgeFlag::Hedge;
        default: return std::nullopt;
    }
}

CanonicalOrderStatus status_from_cqg(std::uint32_t code) {
    using S = CanonicalOrderStatus;
    // Indexed by the CQG code, so the order of the entries is the mapping: 3 is working, 16 is
    // part_filled. An entry put in the middle shifts the codes after it, and codes past the end
    // read as others.
    static constexpr S table[] = {S::others,  S::sent,      S::rejected,  S::working,  S::expired,
                                  S::cancel_pending, S::amend_pending, S::cancelled, S::filled,
                                  S::parked,  S::sender_disconnected,  S::armed,     S::held_order,
                                  S::others,  S::rejected,  S::filled,    S::part_filled};
    return code < std::size(table) ? table[code] : S::others;
}

std::optional<MappedOrder> map_order_status(const cqg_ws_envelope::OrderStatus& status,
                                            const ResolvedContractCache& contracts, const AccountMap& accounts,
                                            std::string_view stable_client_order_id) {
    const auto order_id = std::string(trim_white_space(status.order_id()));
    // An order needs its CQG order id, a client id that is not blank and an order body. The client
    // id is trimmed for this test only and stored as given.
    if (trim_white_space(stable_client_order_id).empty() || order_id.empty() || !status.has_order()) return std::nullopt;
    const auto& cqg = status.order();
    const auto contract_id = cqg.contract_id();
    const auto* metadata = find_contract_metadata(status, contract_id);
    const auto* contract = find_resolved_contract(contracts, contract_id);
    // The scale turns CQG's whole-number prices into real ones: the cached contract's first, then
    // a positive one from the metadata, then 1. With a scale of 0.25, 1801 becomes 450.25.
    const double scale = contract ? contract->correct_price_scale
                         : metadata && metadata->correct_price_scale() > 0 ? metadata->correct_price_scale()
                                                                          : 1.0;
    double tick = contract ? contract->tick_size : metadata ? metadata->tick_size() : 0.0;
    // Written as a negation so that NaN falls back to the scale as well as zero and negative
    // ticks.
    if (!(tick > 0)) tick = scale;

    Order order;
    order.contract_id = resolve_canonical_contract_symbol(contract_id, contracts, metadata);
    auto parts = split_canonical_symbol(order.contract_id);
    order.exchange_name = std::move(parts.exchange);
    order.contract_name = std::move(parts.contract_name);
    order.contract_date = std::move(parts.contract_date);
    order.user_id = status.entered_by_user();
    if (auto account = accounts.find(status.account_id()); account != accounts.end()) order.trader_account = account->second;
    if (status.has_exec_order_id()) order.order_id = status.exec_order_id();
    order.broker_order_id = order_id;
    order.client_order_id = std::string(stable_client_order_id);
    const auto cl_order_id = std::string(trim_white_space(cqg.cl_order_id()));
    // Set only when CQG's id differs from the stable one: with stable id A and CQG's id B the
    // order keeps A and names B as previous.
    if (!cl_order_id.empty() && cl_order_id != stable_client_order_id) order.prev_client_order_id = cl_order_id;
    if (cqg.has_side()) order.side = side_from_cqg(cqg.side()), order.order_side = below_2_31(cqg.side());
    if (cqg.has_order_type()) order.order_type = order_type_from_cqg(cqg.order_type());
    if (cqg.has_duration()) order.time_in_force = time_in_force_from_cqg(cqg.duration());
    if (cqg.has_open_close_instruction()) {
        order.canonical_open_close = open_close_from_cqg(cqg.open_close_instruction());
        order.open_close = below_2_31(cqg.open_close_instruction());
    }
    if (cqg.has_speculation_type()) {
        order.canonical_hedge_flag = hedge_flag_from_cqg(cqg.speculation_type());
        order.hedge_flag = below_2_31(cqg.speculation_type());
    }
    order.status = status_from_cqg(status.status());
    order.status_code = below_2_31(status.status());
    // qty keeps fractions, lots does not: 2.5 gives qty 2.5 and empty lots.
    if (cqg.has_qty()) order.qty = decimal_value(cqg.qty()), order.lots = decimal_to_i32(cqg.qty());
    if (status.has_fill_qty()) order.amount_filled = decimal_to_i32(status.fill_qty());
    if (status.has_remaining_qty()) order.remaining_qty = decimal_to_i32(status.remaining_qty());
    set_prices(order, cqg, scale, tick);
    // Not multiplied by the scale, unlike the limit and stop prices; 0 leaves the average unset.
    if (status.avg_fill_price_correct() != 0) {
        const double average = status.avg_fill_price_correct();
        order.average_price = vozira_shared::utils::snap_to_tick_size(average, tick).value_or(average);
    }
    if (status.has_reject_message()) order.non_exec_reason = status.reject_message();
    if (cqg.has_good_thru_date()) order.good_till_date = std::to_string(cqg.good_thru_date());
    if (cqg.has_algo_strategy()) order.c_strategy = cqg.algo_strategy();
    order.remarks = comment_of(cqg);
    if (metadata) order.broker_contract_symbol = primary_contract_symbol(*metadata);
    // The order's own time comes first, the submission time when that is missing or out of range.
    // The same text then fills three fields.
    auto when = timestamp_to_rfc3339(cqg.has_when_utc_timestamp() ? &cqg.when_utc_timestamp() : nullptr);
    if (!when) when = timestamp_to_rfc3339(&status.submission_utc_timestamp());
    order.timestamp = order.submit_time = order.insert_time = when;
    order.exchange_update_time = timestamp_to_rfc3339(&status.status_utc_timestamp()).value_or("");

    CqgOrderRoute route{std::string(stable_client_order_id), cl_order_id, order_id, scale, status.account_id()};
    return MappedOrder{std::move(order), std::move(route)};
}

StatusList status_list(const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderStatus>& statuses) {
    // Holds pointers to the statuses instead of copies, so the repeated field has to outlive the
    // list and stay unchanged.
    return StatusList(statuses.pointer_begin(), statuses.pointer_end());
}

void cache_order_statuses_by_contract_id(
    CachedOrderStatuses& cache, const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderStatus>& statuses) {
    // Statuses without a chain key are skipped; of several with the same key the last one in the
    // message stays, replacing any cached before.
    for (const auto& status : statuses)
        if (auto key = order_chain_key(status)) cache.insert_or_assign(std::move(*key), status);
}

}  // namespace ostrel::adapters::cqg
