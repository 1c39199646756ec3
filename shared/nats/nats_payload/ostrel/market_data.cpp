#include "shared/nats/nats_payload/ostrel/market_data.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "shared/utils/tick_size.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

void MarketDataPrice::normalize_price_fields_to_tick_size(double tick_size) {
    // A tick size that is not finite cannot snap anything; going on would drop every
    // optional price, so it leaves the record alone like a tick size of zero.
    if (!std::isfinite(tick_size) || tick_size <= 0) return;
    auto snap = [tick_size](double price) { return utils::snap_to_tick_size(price, tick_size); };

    last_price = snap(last_price).value_or(last_price);
    for (auto* field : {&bid_price, &offer_price, &open, &close, &high, &low, &limit_up, &limit_down,
                        &prev_settlement, &settlement})
        if (*field) *field = snap(**field);
    double base = prev_settlement ? last_price - *prev_settlement : change;
    change = snap(base).value_or(base);
}

namespace {

// The reading the event's rules describe: the whole body parsed into a JSON value, then
// an envelope when the value is an object with a "price" key, else a bare price.
Result<MarketDataPriceEnvelope, json::ReadError> read_through_value(std::string_view body) {
    auto value = json::parse(body);
    if (!value) return std::move(value).error();
    auto* object = value->get_if<json::JsonObject>();
    if (object && object->find("price")) return json::read_value<MarketDataPriceEnvelope>(*value);
    auto price = json::read_value<MarketDataPrice>(*value);
    if (!price) return std::move(price).error();
    return MarketDataPriceEnvelope{std::move(price).value(), std::nullopt};
}

// Parsing counts every level of nesting, skipped members too, while a direct read skips
// unknown members uncounted. A body with fewer opening brackets than the limit cannot
// reach it on either path.
bool shallow(std::string_view body) {
    int opening = 0;
    for (char bracket : {'{', '['})
        for (auto at = body.find(bracket); at != std::string_view::npos; at = body.find(bracket, at + 1))
            if (++opening >= json::TextReader::nesting_limit) return false;
    return true;
}

// Whether the body may hold a member named "price" at some depth: such a key is written
// "price", unless spelt with a \u escape.
bool may_hold_price_key(std::string_view body) {
    if (body.find("\\u") != std::string_view::npos) return true;
    // Searched from its rarer letter on: a body has far more quotes than p's.
    for (auto at = body.find("price\""); at != std::string_view::npos; at = body.find("price\"", at + 1))
        if (at > 0 && body[at - 1] == '"') return true;
    return false;
}

// The same event read straight from its text, without building the JSON value. Where
// this succeeds it gives what the value path gives, since the text path only refuses
// more (a repeated key, an over-long array); any failure is left to the value path,
// whose verdict and error text are the ones that count.
std::optional<MarketDataPriceEnvelope> read_directly(std::string_view body) {
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || !shallow(body)) return std::nullopt;
    char first = body[start];
    if (first == '{' && may_hold_price_key(body)) {
        // An envelope read succeeds only where the "price" key is there, which makes the
        // body an envelope on the value path too.
        auto envelope = json::read_text<MarketDataPriceEnvelope>(body);
        if (!envelope) return std::nullopt;
        return std::move(envelope).value();
    }
    if (first != '{' && first != '[') return std::nullopt;
    auto price = json::read_text<MarketDataPrice>(body);
    if (!price) return std::nullopt;
    return MarketDataPriceEnvelope{std::move(price).value(), std::nullopt};
}

}  // namespace

Result<MarketDataPriceEnvelope, json::ReadError> read_price_event(std::string_view body) {
    if (auto event = read_directly(body)) return *std::move(event);
    return read_through_value(body);
}

}  // namespace vozira_shared::nats::nats_payload::ostrel
