/*
 * Turns the depth quotes of one CQG delta into a numbered tick. next_dom_tick picks the ids from
 * the symbol's counter, build_dom_tick gathers the levels through quote_to_dom_level into a bid
 * and an offer list, and the counter moves only once a tick exists. The counters belong to the
 * caller and are the only state kept between deltas, so a symbol's deltas must be passed in the
 * order they arrive.
 */
#include "workers/ostrel/adapters/cqg/domain/dom.hpp"

#include <algorithm>
#include <limits>

#include "shared/utils/tick_size.hpp"
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr std::uint32_t dom_bid = 3;
constexpr std::uint32_t dom_ask = 4;
constexpr std::uint32_t level_removed = 8;

}  // namespace

std::optional<DomQuoteLevel> quote_to_dom_level(const cqg_ws_envelope::Quote& quote, double scale, double tick_size) {
    if (quote.type() != dom_bid && quote.type() != dom_ask) return std::nullopt;
    std::optional<std::uint64_t> volume;
    // The removed flag is looked at before the volume, so a removed level comes out as 0 even when
    // the quote still carries a volume.
    if (std::ranges::find(quote.indicators(), level_removed) != quote.indicators().end()) volume = 0;
    else if (quote.has_volume()) volume = decimal_to_u64(quote.volume());
    if (!volume) return std::nullopt;
    const double price = scaled_to_price(quote.scaled_price(), scale);
    return DomQuoteLevel{quote.type() == dom_bid ? DomSide::bid : DomSide::ask,
                         {*volume, vozira_shared::utils::snap_to_tick_size(price, tick_size).value_or(price)}};
}

std::optional<MarketDataDomPrice> build_dom_tick(const std::string& symbol,
                                                 const cqg_ws_envelope::RealTimeMarketData& delta,
                                                 std::uint64_t last_id, std::uint64_t id, double price_scale,
                                                 double tick_size) {
    const double scale = delta_price_scale(delta, price_scale);
    MarketDataDomPrice tick;
    for (const auto* quotes : {&delta.quotes(), &delta.corrections()}) {
        for (const auto& quote : *quotes) {
            auto level = quote_to_dom_level(quote, scale, tick_size);
            if (!level) continue;
            (level->side == DomSide::bid ? tick.bid_dom : tick.offer_dom).push_back(level->level);
        }
    }
    if (tick.bid_dom.empty() && tick.offer_dom.empty() && !delta.is_snapshot()) return std::nullopt;
    tick.contract_id = symbol;
    tick.last_incremental_price_id = last_id;
    tick.incremental_price_id = id;
    return tick;
}

std::optional<MarketDataDomPrice> next_dom_tick(const ResolvedContract& contract,
                                                const cqg_ws_envelope::RealTimeMarketData& delta,
                                                DomSequenceCounters& counters, std::uint64_t sent_to_nats_ms) {
    const auto& symbol = contract.canonical_symbol;
    const auto counter = counters.find(symbol);
    const std::uint64_t previous = counter == counters.end() ? 0 : counter->second;
    // With a counter at 7 a plain delta gets last id 7 and id 8, a snapshot last id 0 and id 8. At
    // the largest 64-bit value the id stays put rather than wrapping to 0.
    const std::uint64_t id = previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
    const std::uint64_t last_id = delta.is_snapshot() ? 0 : previous;
    auto tick = build_dom_tick(symbol, delta, last_id, id, contract.correct_price_scale, contract.tick_size);
    if (!tick) return std::nullopt;
    tick->latency.sent_to_nats_ms = sent_to_nats_ms;
    // Counted only after the tick is built: counting a delta that gives none would leave a gap
    // between one tick's id and the next one's last id.
    counters[symbol] = id;
    return tick;
}

}  // namespace ostrel::adapters::cqg
