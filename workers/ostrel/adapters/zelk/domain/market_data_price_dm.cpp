#include "workers/ostrel/adapters/zelk/domain/market_data_price_dm.hpp"

#include <array>
#include <cmath>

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

// The price of a string, or nothing for a blank one; the failure's text otherwise.
std::optional<double> string_price(std::string_view s, std::string_view& failure) {
    std::string_view trimmed = utils::trim_white_space(s);
    if (trimmed.empty()) return std::nullopt;
    auto price = read_float_text(trimmed);
    if (!price || !std::isfinite(*price)) failure = finite_string;
    return price;
}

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
        out.value.reset();
    } else if (c == '"') {
        std::string_view failure;
        out.value = string_price(r.string(), failure);
        if (!failure.empty()) r.fail_here(std::string(failure));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        out.value = r.floating("f64");
        if (!std::isfinite(*out.value)) r.fail_here(std::string(finite_number));
    } else {
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_here(std::string(number_or_string));
    }
}

void Codec<ostrel::adapters::zelk::LevelPrice>::read(const JsonValue& v, ostrel::adapters::zelk::LevelPrice& out) {
    if (v.is_null()) {
        out.value.reset();
    } else if (auto* s = v.get_if<std::string>()) {
        std::string_view failure;
        out.value = string_price(*s, failure);
        if (!failure.empty()) fail(std::string(failure));
    } else if (v.get_if<double>() || v.get_if<std::uint64_t>() || v.get_if<std::int64_t>()) {
        double d = 0;
        Codec<double>::read(v, d);
        out.value = d;
    } else {
        fail(std::string(number_or_string));
    }
}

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
    if (token.find_first_of(".eE") != std::string_view::npos) r.fail_here(invalid_type(n.found(), expected));
    switch (n.kind) {
        case Number::Kind::unsigned_integer: out.value = n.u; return;
        case Number::Kind::signed_integer: out.value.reset(); return;  // below zero
        case Number::Kind::floating: break;                            // beyond 64 bits
    }
    bool negative = token.starts_with('-');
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

namespace {

namespace json = vozira_shared::json;

// The decimal places a price text shows: its exponent after "e-", else the bytes after its
// point; none for other texts, and for texts that are no finite number.
std::optional<std::uint8_t> decimals_of_text(std::string text) {
    if (text.empty()) return std::nullopt;
    auto value = read_float_text(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto e = text.find("e-"); e != std::string::npos) {
        std::string_view exponent = std::string_view(text).substr(e + 2);
        if (exponent.starts_with('+')) exponent.remove_prefix(1);
        if (exponent.empty() || exponent.size() > 3 || exponent.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int n = std::stoi(std::string(exponent));
        if (n > 255) return std::nullopt;
        return static_cast<std::uint8_t>(n);
    }
    if (auto point = text.find('.'); point != std::string::npos)
        return static_cast<std::uint8_t>(std::min<std::size_t>(text.size() - point - 1, 255));
    return std::nullopt;
}

// The decimal places of the price value at the cursor, which is passed.
std::optional<std::uint8_t> decimals_of_value(json::TextReader& r) {
    int c = r.peek();
    if (c == '"') return decimals_of_text(std::string(vozira_shared::utils::trim_white_space(r.string())));
    if (c != '-' && (c < '0' || c > '9')) {
        r.skip_value();
        return std::nullopt;
    }
    const char* start = r.cursor();
    json::Number n = r.number();
    std::string_view token(start, static_cast<std::size_t>(r.cursor() - start));
    if (n.kind != json::Number::Kind::floating && token.find_first_of(".eE") == std::string_view::npos)
        return decimals_of_text(std::string(token));  // plain digits: no places
    std::string shortest;
    json::append_float_form(shortest, n.d);
    return decimals_of_text(std::move(shortest));
}

// The places of the member "p" of the level object at the cursor, which is passed.
std::optional<std::uint8_t> level_decimals(json::TextReader& r) {
    if (r.peek() != '{') {
        r.skip_value();
        return std::nullopt;
    }
    std::optional<std::uint8_t> places;
    r.advance();
    for (bool first = true; r.next_key(first); first = false) {
        bool price = r.string() == "p";
        r.colon();
        if (price) places = decimals_of_value(r);
        else r.skip_value();
    }
    r.advance();
    return places;
}

std::optional<std::uint8_t> node_decimals(std::string_view node) {
    json::TextReader r(node);
    if (r.peek() != '{') return std::nullopt;
    std::array<std::optional<std::uint8_t>, 3> places;  // last, bid, offer: a repeated key's last value counts
    r.advance();
    for (bool first = true; r.next_key(first); first = false) {
        std::string_view key = r.string();
        int level = key == "last" ? 0 : key == "bid" ? 1 : key == "offer" ? 2 : -1;
        r.colon();
        if (level < 0) r.skip_value();
        else places[static_cast<std::size_t>(level)] = level_decimals(r);
    }
    std::optional<std::uint8_t> most;
    for (const auto& p : places)
        if (p && (!most || *p > *most)) most = p;
    return most;
}

}  // namespace

std::optional<std::uint8_t> price_decimals_from_raw(const ZelkFrame& frame) {
    std::string_view node = frame.result ? *frame.result : frame.data ? *frame.data : frame.text;
    try {
        return node_decimals(node);
    } catch (json::ReadFailure&) {
        return std::nullopt;  // the record's own reading reports what is wrong with it
    }
}

Result<vozira_shared::nats::nats_payload::ostrel::MarketDataPrice, vozira_shared::error::ApiError>
into_market_data_price(const ZelkMarketDataPrice& z) {
    vozira_shared::nats::nats_payload::ostrel::MarketDataPrice price;
    auto level_price = [](const std::optional<ZelkPriceLevel>& level) {
        return level ? level->p.value : std::nullopt;
    };
    auto level_volume = [](const std::optional<ZelkPriceLevel>& level) {
        return level ? level->v : std::nullopt;
    };
    std::optional<double> last = level_price(z.last);
    price.contract_id = z.contract_id;
    price.last_price = last.value_or(0.0);
    if (last && z.prev_sett) {
        auto change = vozira_shared::utils::safe_decimal_calc_float_api(vozira_shared::utils::DecimalOperation::subtract,
                                                                        *last, *z.prev_sett, 0.0);
        if (!change) return std::move(change).error();
        price.change = *change;
    }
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
    price.limit_up = level_price(z.max);
    price.limit_down = level_price(z.min);
    price.prev_settlement = z.prev_sett;
    price.settlement = z.sett;
    price.open_interest = z.open_interest.value;
    price.trading_day = z.tradeday;
    price.timestamp = z.timestamp;
    price.instrument_status_value = z.instrument_status_value;
    if (z.instrument_status_value == 0) price.instrument_status = true;
    return price;
}

}  // namespace ostrel::adapters::zelk
