/*
 * Builds the requests that resolve and subscribe CQG contracts, and reads the answers and price
 * deltas into the system's own types. A canonical symbol is spread into candidate spellings, these
 * go out as resolution requests, and the report with the matching request id gives a resolved
 * contract or an error; contract ids then go into a subscription message. Each delta is merged
 * into a snapshot the caller owns, quotes first and market values over them, with the change and
 * the tick snapping last. Since the merge builds on what the snapshot already holds, a contract's
 * deltas must be merged in order into the same one.
 */
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "shared/utils/ascii.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/utc_time.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace pb = cqg_ws_envelope;
using vozira_shared::error::ErrorCode;

// The quote types and indicators the prices read.
enum QuoteType : std::uint32_t { trade = 0, best_bid = 1, best_ask = 2, settlement = 5 };
enum Indicator : std::uint32_t { open = 1, high = 2, low = 3, last = 4, yesterday_settlement = 5, close = 11 };

std::string trimmed_upper(std::string_view part) {
    return vozira_shared::utils::to_ascii_upper(vozira_shared::utils::trim_white_space(part));
}

// The text without any white space or backslash, upper-cased; malformed bytes are kept.
std::string squeezed_upper(std::string_view text) {
    // Walks by code point, so white space of several bytes is dropped whole. A byte that does not
    // decode counts as one character, which keeps the loop moving forward.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        auto c = vozira_shared::utils::decode_utf8(text, at);
        const std::size_t length = c ? c->length : 1;
        if (!(c && vozira_shared::utils::is_white_space(c->code_point)) && text[at] != '\\')
            out.append(text.substr(at, length));
        at += length;
    }
    return vozira_shared::utils::to_ascii_upper(out);
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// YYYYMM without its century, when its first two bytes are two whole characters.
std::optional<std::string> short_date(const std::string& date) {
    // 202507 gives 2507. The ASCII check keeps the cut after two bytes from splitting a multi-byte
    // character.
    if (date.size() != 6 || !is_ascii(date[0]) || !is_ascii(date[1])) return std::nullopt;
    return date.substr(2);
}

bool has_indicator(const pb::Quote& quote, std::uint32_t indicator) {
    return std::ranges::find(quote.indicators(), indicator) != quote.indicators().end();
}

std::optional<std::uint64_t> volume_of(const pb::Quote& quote) {
    if (!quote.has_volume()) return std::nullopt;
    return decimal_to_u64(quote.volume());
}

// Writes one quote into the snapshot fields its type stands for; types without a case change
// nothing. A later quote overwrites an earlier one of the same kind, so the order of the delta's
// quotes matters.
void apply_quote(MarketDataPrice& snapshot, const pb::Quote& quote, double scale) {
    const double price = scaled_to_price(quote.scaled_price(), scale);
    const auto volume = volume_of(quote);
    switch (quote.type()) {
        case trade:
            snapshot.last_price = price;
            snapshot.last_vol = volume;
            if (volume) snapshot.volume = *volume;
            // One trade can carry several indicators, and each known one sets its own field: a
            // trade flagged open and high at 450.25 fills both, besides the last price.
            for (auto indicator : quote.indicators()) {
                switch (indicator) {
                    case open: snapshot.open = price; break;
                    case high: snapshot.high = price; break;
                    case low: snapshot.low = price; break;
                    case last: snapshot.last_price = price; break;
                    case close: snapshot.close = price; break;
                    default: break;
                }
            }
            break;
        case best_bid:
            snapshot.bid_price = price;
            snapshot.bid_volume = volume;
            break;
        case best_ask:
            snapshot.offer_price = price;
            snapshot.offer_volume = volume;
            break;
        case settlement:
            (has_indicator(quote, yesterday_settlement) ? snapshot.prev_settlement : snapshot.settlement) = price;
            break;
        default: break;
    }
}

// The current day's market values; they override what the quotes of the same delta set.
void apply_market_values(MarketDataPrice& snapshot, const pb::MarketValues& values, double scale) {
    auto set_price = [scale](std::optional<double>& field, bool present, std::int64_t scaled) {
        if (present) field = scaled_to_price(scaled, scale);
    };
    set_price(snapshot.open, values.has_scaled_open_price(), values.scaled_open_price());
    set_price(snapshot.high, values.has_scaled_high_price(), values.scaled_high_price());
    set_price(snapshot.low, values.has_scaled_low_price(), values.scaled_low_price());
    set_price(snapshot.close, values.has_scaled_close_price(), values.scaled_close_price());
    set_price(snapshot.prev_settlement, values.has_scaled_yesterday_settlement(), values.scaled_yesterday_settlement());
    set_price(snapshot.settlement, values.has_scaled_settlement(), values.scaled_settlement());
    // The first value present wins: the last price without settlement, then the last trade, then
    // the close. With none of them the price set by the quotes stays.
    if (values.has_scaled_last_price_no_settlement())
        snapshot.last_price = scaled_to_price(values.scaled_last_price_no_settlement(), scale);
    else if (values.has_scaled_last_trade_price())
        snapshot.last_price = scaled_to_price(values.scaled_last_trade_price(), scale);
    else if (values.has_scaled_close_price())
        snapshot.last_price = scaled_to_price(values.scaled_close_price(), scale);
    if (auto v = values.has_total_volume() ? decimal_to_u64(values.total_volume()) : std::nullopt) snapshot.volume = *v;
    if (auto v = values.has_last_trade_volume() ? decimal_to_u64(values.last_trade_volume()) : std::nullopt)
        snapshot.last_vol = v;
    if (auto v = values.has_open_interest() ? decimal_to_u64(values.open_interest()) : std::nullopt)
        snapshot.open_interest = v;
    // Replaces the quotes' trade date that the merge has already stored; zero or less leaves that
    // one standing.
    if (values.trade_date() > 0) snapshot.trading_day = std::to_string(values.trade_date());
}

// The greatest quote time among the quotes and corrections that carry one.
std::optional<std::int64_t> latest_quote_time(const pb::RealTimeMarketData& delta) {
    std::optional<std::int64_t> latest;
    for (const auto* quotes : {&delta.quotes(), &delta.corrections()})
        for (const auto& quote : *quotes)
            if (quote.has_quote_utc_time()) latest = std::max(latest.value_or(quote.quote_utc_time()), quote.quote_utc_time());
    return latest;
}

// Empties the optional fields and zeroes the volume, so figures that a snapshot does not repeat do
// not linger from earlier deltas. last_price keeps its value until a quote or market value sets
// it, and the merge recomputes the change in any case.
void clear_for_snapshot(MarketDataPrice& s) {
    for (auto* price : {&s.bid_price, &s.offer_price, &s.open, &s.close, &s.high, &s.low, &s.limit_up, &s.limit_down,
                        &s.prev_settlement, &s.settlement})
        price->reset();
    for (auto* count : {&s.bid_volume, &s.offer_volume, &s.last_vol, &s.open_interest}) count->reset();
    s.timestamp.reset();
    s.instrument_status.reset();
    s.volume = 0;
}

ApiError md2104(std::string message, std::string key) {
    return ApiError::from_code("MD2104").with_msg(std::move(message)).with_key(std::move(key));
}

}  // namespace

std::vector<std::string> symbol_resolution_candidates(std::string_view canonical_symbol) {
    std::string parts[3];
    std::size_t start = 0;
    for (auto& part : parts) {
        // Fewer than three parts leave the rest empty: CBOT\ZC has 7 characters, so after ZC start
        // is 8 and the loop ends. Text after a third backslash takes no part here, only in the
        // squeezed form below.
        if (start > canonical_symbol.size()) break;
        const auto end = std::min(canonical_symbol.find('\\', start), canonical_symbol.size());
        part = trimmed_upper(canonical_symbol.substr(start, end - start));
        start = end + 1;
    }
    const auto& [exchange, product, date] = parts;
    std::vector<std::string> candidates;
    // The built spellings need a product and a date; the exchange is optional and adds up to two
    // more. Without a date only the squeezed symbol is tried: CBOT\ZC gives CBOTZC.
    if (!date.empty() && !product.empty()) {
        const auto short_form = short_date(date);
        candidates.push_back(product + date);
        if (short_form) candidates.push_back(product + *short_form);
        if (!exchange.empty()) candidates.push_back(exchange + product + date);
        if (!exchange.empty() && short_form) candidates.push_back(exchange + product + *short_form);
        if (auto code = vozira_shared::utils::yyyymm_to_futures_code(date)) {
            candidates.push_back(product + *code);
            candidates.push_back("F.US." + product + *code);
        }
    }
    if (auto whole = squeezed_upper(canonical_symbol); !whole.empty()) candidates.push_back(std::move(whole));
    std::ranges::sort(candidates);
    // unique drops only equal neighbours, so the sort has to come first. Repeats do occur:
    // CBOT\ZC\202507 squeezes to CBOTZC202507, which the built spellings already hold.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

ClientMsg build_symbol_resolution_message(const std::vector<ResolutionEntry>& entries) {
    ClientMsg message;
    for (const auto& entry : entries) {
        auto& request = *message.add_information_requests();
        request.set_id(entry.request_id);
        auto& resolution = *request.mutable_symbol_resolution_request();
        resolution.set_symbol(entry.candidate);
        resolution.set_symbol_type("F");
    }
    return message;
}

std::optional<ResolutionOutcome> extract_symbol_resolution_report(
    const google::protobuf::RepeatedPtrField<pb::InformationReport>& reports, std::uint32_t request_id,
    std::string_view canonical_symbol) {
    auto report = std::find_if(reports.begin(), reports.end(), [request_id](const auto& r) { return r.id() == request_id; });
    if (report == reports.end()) return std::nullopt;
    const std::string symbol(canonical_symbol);
    // A status of 100 or more is a failure. CQG's own text is passed on when there is one;
    // otherwise the message is built here, with the symbol as a variable and a message key.
    if (report->status_code() >= 100) {
        if (report->has_text_message()) return ApiError::from_code("MD2104").with_msg(report->text_message());
        return ApiError::from_code("MD2104")
            .with_var("symbol", symbol)
            .with_msg("CQG symbol resolution failed for '" + symbol + "'")
            .with_key("MD2104.requestFailed");
    }
    // Checked after the status, since a failure without a resolution report would otherwise read
    // as no answer yet.
    if (!report->has_symbol_resolution_report()) return std::nullopt;
    const auto& resolution = report->symbol_resolution_report();
    if (resolution.deleted())
        return md2104("CQG resolved '" + symbol + "' to an expired contract", "MD2104.expiredContract");
    return resolved_contract_from_metadata(resolution.contract_metadata(), symbol);
}

ClientMsg build_market_data_subscription_message(const std::vector<std::uint32_t>& contract_ids,
                                                 SubscriptionLevel level,
                                                 std::optional<std::uint32_t> dom_subscription_type) {
    ClientMsg message;
    for (auto contract_id : contract_ids) {
        auto& subscription = *message.add_market_data_subscriptions();
        subscription.set_contract_id(contract_id);
        subscription.set_level(static_cast<std::uint32_t>(level));
        subscription.set_include_past_market_values(false);
        subscription.set_include_past_quotes(true);
        subscription.set_include_market_state(true);
        subscription.set_request_id(next_request_id());
        if (dom_subscription_type) subscription.set_dom_subscription_type(*dom_subscription_type);
    }
    return message;
}

std::optional<std::uint64_t> decimal_to_u64(const pb::Decimal& decimal) {
    const std::int64_t significand = decimal.significand();
    if (significand < 0) return std::nullopt;
    const std::int32_t exponent = decimal.exponent();
    if (exponent < 0) {
        // 25e-1 is 2.5 and rounds to 3. The exponent becomes a double before its sign is turned,
        // as the smallest 32-bit integer has no positive counterpart.
        const double value = std::round(static_cast<double>(significand) / std::pow(10.0, -static_cast<double>(exponent)));
        // 2^64, the first value that does not fit.
        if (!(value >= 0.0 && value < 18446744073709551616.0)) return std::nullopt;
        return static_cast<std::uint64_t>(value);
    }
    auto value = static_cast<std::uint64_t>(significand);
    // 12 with exponent 2 becomes 120, then 1200. A zero leaves at once, whatever the exponent, and
    // the check before each step stops the product from wrapping.
    for (std::int32_t i = 0; i < exponent && value != 0; ++i) {
        if (value > std::numeric_limits<std::uint64_t>::max() / 10) return std::nullopt;
        value *= 10;
    }
    return value;
}

std::optional<std::string> quote_time_text(std::int64_t quote_time, std::optional<std::int64_t> base_time) {
    namespace chr = std::chrono;
    std::int64_t millis = 0;
    if (base_time) {
        // A sum or product that overflows 64 bits gives no text; the wrapped value could otherwise
        // land in the accepted years.
        if (__builtin_add_overflow(*base_time, quote_time, &millis)) return std::nullopt;
    } else if (quote_time > 99'999'999'999) {
        // 1,700,000,000,000 is above the limit and stays as milliseconds, while 1,700,000,000 is
        // taken as seconds and multiplied up to the same instant.
        millis = quote_time;
    } else if (__builtin_mul_overflow(quote_time, std::int64_t{1000}, &millis)) {
        return std::nullopt;
    }
    using Millis = chr::sys_time<chr::milliseconds>;
    constexpr Millis first{chr::sys_days{chr::year{2000} / chr::January / 1}};
    constexpr Millis after_last{chr::sys_days{chr::year{2101} / chr::January / 1}};
    const Millis instant{chr::milliseconds{millis}};
    if (instant < first || instant >= after_last) return std::nullopt;
    const auto seconds = chr::floor<chr::seconds>(instant);
    std::string text = vozira_shared::utils::format_rfc3339(seconds);  // "…:SSZ"
    text.pop_back();
    if (auto fraction = (instant - seconds).count(); fraction != 0) {
        // Adding 1000 keeps the leading zeros: 50 ms gives 1050, then 050, then 05 once the
        // trailing zero is gone. The fraction is not 0 here, so the trimming loop meets a digit to
        // stop at.
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "Z";
}

void merge_real_time_market_data(MarketDataPrice& snapshot, const pb::RealTimeMarketData& delta,
                                 std::optional<std::int64_t> base_time, double price_scale, double tick_size) {
    // Clearing comes before anything is written, or the delta's own values would be lost.
    if (delta.is_snapshot()) clear_for_snapshot(snapshot);
    const double scale = delta_price_scale(delta, price_scale);
    // Set anew by every delta: without a trade date for its quotes the day is emptied, and only
    // market values can still fill it.
    snapshot.trading_day = delta.quotes_trade_date() >= 1 ? std::optional(std::to_string(delta.quotes_trade_date()))
                                                          : std::nullopt;
    for (const auto& quote : delta.quotes()) apply_quote(snapshot, quote, scale);
    for (const auto& values : delta.market_values())
        if (values.day_index() == 0) apply_market_values(snapshot, values, scale);
    if (auto latest = latest_quote_time(delta))
        if (auto text = quote_time_text(*latest, base_time)) snapshot.timestamp = std::move(text);
    // Without a market state the earlier status stays; a market state that names no exchange state
    // clears it.
    if (delta.has_market_state()) {
        const auto& state = delta.market_state();
        snapshot.instrument_status = state.has_trading_state() && state.trading_state().has_exchange_state()
                                         ? std::optional(state.trading_state().exchange_state() == 2)
                                         : std::nullopt;
    }
    // Comes after the quotes and market values, as it needs the last price and settlement they
    // leave behind: 101.5 against 100 gives 1.5. Without a previous settlement the change is 0.
    snapshot.change = snapshot.prev_settlement ? snapshot.last_price - *snapshot.prev_settlement : 0.0;
    snapshot.normalize_price_fields_to_tick_size(tick_size);
}

}  // namespace ostrel::adapters::cqg
