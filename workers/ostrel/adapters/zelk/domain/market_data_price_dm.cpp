/*
 * Reads the price message's two irregular field types and maps the finished message onto the
 * shared record. A LevelPrice may come as a number, a string or null and remembers how many
 * decimal places its text showed; an OpenInterest accepts a wider integer range than it stores.
 * Each has one reader for raw text and one for an already parsed JsonValue. The decimal places do
 * not survive into_market_data_price, so price_decimals_from_raw works on the message as received.
 */
#include "workers/ostrel/adapters/zelk/domain/market_data_price_dm.hpp"

#include <array>
#include <cmath>

#include <charconv>

#include "shared/json/float_form.hpp"
#include "shared/utils/decimal_calc.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/zelk/domain/float_text.hpp"

namespace vozira_shared::json {

namespace {

using ostrel::adapters::zelk::read_float_text;

constexpr std::string_view finite_number = "expected finite numeric price";
constexpr std::string_view finite_string = "expected finite string price";
constexpr std::string_view number_or_string = "expected numeric or string price";

// The decimal places a price's text shows: its exponent after "e-" (any letter case),
// else the bytes after its point; none for other texts.
std::optional<std::uint8_t> places_in(std::string_view text) {
    // The first "e-" decides and the point is then ignored: "1e-7" shows 7 places.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] | 0x20) != 'e' || text[i + 1] != '-') continue;
        std::string_view exponent = text.substr(i + 2);
        if (exponent.starts_with('+')) exponent.remove_prefix(1);
        unsigned places = 0;
        auto [end, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), places);
        // A count above 255 does not fit the result type and is reported as none instead of being
        // cut.
        if (error != std::errc{} || end != exponent.data() + exponent.size() || places > 255) return std::nullopt;
        return static_cast<std::uint8_t>(places);
    }
    // "101.25" has 6 bytes with the point at index 3, so 6 - 3 - 1 = 2 places; "5." shows 0, which
    // is not the same as none.
    if (auto point = text.find('.'); point != std::string_view::npos)
        return static_cast<std::uint8_t>(std::min<std::size_t>(text.size() - point - 1, 255));
    return std::nullopt;
}

// The places of a JSON number: none for plain digits, else those of its shortest form.
std::optional<std::uint8_t> number_places(std::string_view token, double value) {
    if (token.find_first_of(".eE") == std::string_view::npos) return std::nullopt;
    char text[max_float_form_length];
    // Trailing zeros of a JSON number do not count, because the value is written anew: 101.250
    // shows 2 places, while the string "101.250" shows 3.
    return places_in(std::string_view(text, static_cast<std::size_t>(write_float_form(text, value) - text)));
}

// A string's price and places, or nothing for a blank one; the failure's text otherwise.
void read_string_price(std::string_view s, ostrel::adapters::zelk::LevelPrice& out, std::string_view& failure) {
    std::string_view trimmed = utils::trim_white_space(s);
    out.places.reset();
    out.value.reset();
    // A blank string counts as no price, like null, and is not a failure.
    if (trimmed.empty()) return;
    out.value = read_float_text(trimmed);
    // read_float_text accepts inf and nan and turns "1e400" into infinity, so finiteness is
    // checked separately. On failure `out` may already hold the bad value; the callers raise the
    // error.
    if (!out.value || !std::isfinite(*out.value)) failure = finite_string;
    else out.places = places_in(trimmed);
}

// Compares as text, since the number may exceed every built-in integer used here. With leading
// zeros removed, a shorter number is smaller, and numbers of equal length sort as their digits do.
// The negative bound is one larger than the positive one.
bool within_i128(std::string_view digits, bool negative) {
    constexpr std::string_view max_digits = "170141183460469231731687303715884105727";
    constexpr std::string_view min_digits = "170141183460469231731687303715884105728";
    std::string_view bound = negative ? min_digits : max_digits;
    digits = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    return digits.size() < bound.size() || (digits.size() == bound.size() && digits <= bound);
}

}  // namespace

void Codec<ostrel::adapters::zelk::LevelPrice>::read(TextReader& r, ostrel::adapters::zelk::LevelPrice& out) {
    int c = r.peek();
    if (r.null_if_present()) {
        out = {};
    } else if (c == '"') {
        std::string_view failure;
        read_string_price(r.string(), out, failure);
        if (!failure.empty()) r.fail_here(std::string(failure));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        // The start is remembered so that the number's own spelling can be examined after it is
        // parsed.
        const char* start = r.cursor();
        double value = r.floating("f64");
        if (!std::isfinite(value)) r.fail_here(std::string(finite_number));
        out.value = value;
        out.places = number_places(std::string_view(start, static_cast<std::size_t>(r.cursor() - start)), value);
    } else {
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_here(std::string(number_or_string));
    }
}

void Codec<ostrel::adapters::zelk::LevelPrice>::read(const JsonValue& v, ostrel::adapters::zelk::LevelPrice& out) {
    if (v.is_null()) {
        out = {};
    } else if (auto* s = v.get_if<std::string>()) {
        std::string_view failure;
        read_string_price(*s, out, failure);
        if (!failure.empty()) fail(std::string(failure));
    } else if (auto* d = v.get_if<double>()) {
        out.value = *d;
        // A parsed value has no source text left; the "." only gets past the plain-digits test, so
        // the places come from the value's written form.
        out.places = number_places(".", *d);
    } else if (v.get_if<std::uint64_t>() || v.get_if<std::int64_t>()) {
        double d = 0;
        Codec<double>::read(v, d);
        // Whole numbers carry no decimal places, matching plain digits in the text reader.
        out = {d, std::nullopt};
    } else {
        fail(std::string(number_or_string));
    }
}

// Accepts integers of the signed 128-bit range but keeps only those that fit 64 unsigned bits; the
// others become none without an error. Thus -5 and 18446744073709551616 both read as none.
void Codec<ostrel::adapters::zelk::OpenInterest>::read(TextReader& r, ostrel::adapters::zelk::OpenInterest& out) {
    constexpr std::string_view expected = "i128";
    if (r.null_if_present()) {
        out.value.reset();
        return;
    }
    int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) {
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected);
    }
    const char* start = r.cursor();
    Number n = r.number();
    std::string_view token(start, static_cast<std::size_t>(r.cursor() - start));
    // The spelling is tested, not the value: 1.0 and 1e3 are refused although they are whole.
    if (token.find_first_of(".eE") != std::string_view::npos) r.fail_here(invalid_type(n.found(), expected));
    switch (n.kind) {
        case Number::Kind::unsigned_integer: out.value = n.u; return;
        case Number::Kind::signed_integer: out.value.reset(); return;  // below zero
        case Number::Kind::floating: break;                            // beyond 64 bits
    }
    bool negative = token.starts_with('-');
    // `negative` doubles as the number of characters to drop, removing the minus sign before the
    // digits are compared.
    if (!within_i128(token.substr(negative), negative)) r.fail_here(invalid_value(n.found(), expected));
    out.value.reset();
}

void Codec<ostrel::adapters::zelk::OpenInterest>::read(const JsonValue& v, ostrel::adapters::zelk::OpenInterest& out) {
    if (v.is_null() || v.get_if<std::int64_t>()) out.value.reset();
    else if (auto* u = v.get_if<std::uint64_t>()) out.value = *u;
    else fail(invalid_type(found_value(v), "i128"));
}

}  // namespace vozira_shared::json

namespace ostrel::adapters::zelk {

// Returns the largest count of places among the last, bid and offer prices, provided the message's
// "result" is an object. With 2 for last, 3 for bid and no offer, the answer is 3. The limit
// prices are not considered.
std::optional<std::uint8_t> price_decimals_from_raw(const ZelkDocument& message, const ZelkMarketDataPrice& price) {
    auto result = message.member_text("result");  // the text starts at its value
    if (!result || !result->starts_with('{')) return std::nullopt;
    std::optional<std::uint8_t> most;
    for (const auto* level : {&price.last, &price.bid, &price.offer}) {
        auto places = *level ? (*level)->p.places : std::nullopt;
        // A count of 0 is still a count and replaces none.
        if (places && (!most || *places > *most)) most = places;
    }
    return most;
}

Result<vozira_shared::nats::nats_payload::ostrel::MarketDataPrice, vozira_shared::error::ApiError>
into_market_data_price(const ZelkMarketDataPrice& z) {
    vozira_shared::nats::nats_payload::ostrel::MarketDataPrice price;
    // An absent level and a level without a price both give none.
    auto level_price = [](const std::optional<ZelkPriceLevel>& level) {
        return level ? level->p.value : std::nullopt;
    };
    auto level_volume = [](const std::optional<ZelkPriceLevel>& level) {
        return level ? level->v : std::nullopt;
    };
    std::optional<double> last = level_price(z.last);
    price.contract_id = z.contract_id;
    // A missing last price becomes 0 in the record, so `last` is kept to tell the two apart below.
    price.last_price = last.value_or(0.0);
    // Presence is tested, not zero: a last price of 0 against a previous settlement of 1.5 still
    // gives a change of -1.5. Without either operand, the field keeps its initial value.
    if (last && z.prev_sett) {
        auto change = vozira_shared::utils::safe_decimal_calc_float_api(vozira_shared::utils::DecimalOperation::subtract,
                                                                        *last, *z.prev_sett, 0.0);
        // A failed subtraction ends the mapping, and the caller gets the error instead of a partly
        // filled record.
        if (!change) return std::move(change).error();
        price.change = *change;
    }
    // Total volume falls back to 0, whereas the per-level volumes below stay none when absent.
    price.volume = z.vol.value_or(0);
    price.last_vol = level_volume(z.last);
    price.bid_price = level_price(z.bid);
    price.bid_volume = level_volume(z.bid);
    price.offer_price = level_price(z.offer);
    price.offer_volume = level_volume(z.offer);
    price.open = z.o;
    price.close = z.c;
    price.high = z.h;
    price.low = z.l;
    // Only the prices of the two limit levels are used; their volumes are dropped.
    price.limit_up = level_price(z.max);
    price.limit_down = level_price(z.min);
    price.prev_settlement = z.prev_sett;
    price.settlement = z.sett;
    price.open_interest = z.open_interest.value;
    price.trading_day = z.tradeday;
    price.timestamp = z.timestamp;
    price.instrument_status_value = z.instrument_status_value;
    // Only status 0 sets the flag; any other value leaves it as the record initialises it, with
    // the raw number beside it.
    if (z.instrument_status_value == 0) price.instrument_status = true;
    return price;
}

}  // namespace ostrel::adapters::zelk
