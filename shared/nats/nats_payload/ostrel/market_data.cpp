#include "shared/nats/nats_payload/ostrel/market_data.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "shared/utils/tick_size.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

void MarketDataPrice::normalize_price_fields_to_tick_size(double tick_size) {
    // A tick size that is not finite cannot snap anything; going on would drop every
    // optional price, so it leaves the record alone like a tick size of zero.
    if (!std::isfinite(tick_size) || tick_size <= 0) return;
    // The last price and the present optional ones snap together, then go back in place.
    std::optional<double>* const optional_prices[] = {&bid_price, &offer_price, &open,       &close,           &high,
                                                      &low,       &limit_up,    &limit_down, &prev_settlement, &settlement};
    std::array<std::optional<double>*, std::size(optional_prices)> present;
    std::array<double, 1 + std::size(optional_prices)> prices;
    std::size_t count = 0;
    prices[0] = last_price;
    for (auto* field : optional_prices)
        if (*field) {
            present[count] = field;
            prices[++count] = **field;
        }
    utils::snap_each_to_tick_size_or_nan(std::span(prices).first(count + 1), tick_size);
    if (!std::isnan(prices[0])) last_price = prices[0];
    for (std::size_t i = 0; i < count; ++i)
        *present[i] = std::isnan(prices[i + 1]) ? std::nullopt : std::optional(prices[i + 1]);
    double base = prev_settlement ? last_price - *prev_settlement : change;
    change = utils::snap_to_tick_size(base, tick_size).value_or(base);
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

// Whether the body's first key is "price" written plainly, as the Zelk worker writes it:
// then it is an envelope on the value path too.
bool opens_with_price_key(std::string_view body) {
    json::TextReader r(body);
    if (r.peek() != '{') return false;
    r.advance();
    if (r.peek() != '"') return false;
    return std::string_view(r.cursor(), static_cast<std::size_t>(body.data() + body.size() - r.cursor()))
        .starts_with(R"("price")");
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

// Whether a body already read whole is an object with a member "price" at its top level,
// the only place where one makes it an envelope; its keys are compared as decoded.
bool has_top_level_price_key(std::string_view body) {
    json::TextReader r(body);
    if (r.peek() != '{') return false;
    r.advance();
    for (bool first = true; r.next_key(first); first = false) {
        if (r.string() == "price") return true;
        r.colon();
        r.skip_value();
    }
    return false;
}

// The same event read straight from its text in one pass, into `event`, without building
// the JSON value. Where this succeeds it gives what the value path gives: nesting counts
// in skipped members too, as parsing counts it, and otherwise the text path only refuses
// more (a repeated key, an over-long array). Any failure is left to the value path, whose
// verdict and error text are the ones that count.
bool read_directly(std::string_view body, MarketDataPriceEnvelope& event) {
    json::TextReader r(body, json::SkippedNesting::counted);
    if (opens_with_price_key(body)) return !json::read_text_into(r, event);
    if (json::read_text_into(r, event.price)) return false;
    // A "price" key among the members skipped would have made the body an envelope. Only
    // a body that may hold one is looked at again, without building its JSON value.
    return !(r.met_unknown_member() && may_hold_price_key(body) && has_top_level_price_key(body));
}

}  // namespace

Result<MarketDataPriceEnvelope, json::ReadError> read_price_event(std::string_view body) {
    MarketDataPriceEnvelope event;
    if (read_directly(body, event)) return event;
    return read_through_value(body);
}

}  // namespace vozira_shared::nats::nats_payload::ostrel
