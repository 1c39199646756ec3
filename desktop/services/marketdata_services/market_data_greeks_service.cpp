/*
 * Turns option ticks into implied volatilities and greeks, and keeps the price subscriptions they
 * depend on. Subscribing records the options, then subscribes their prices under the source and
 * their futures' prices under a derived source; unsubscribing and hiding both end in release_lost.
 * Queue workers call handle_price_tick, which joins an option's tick with its future's cached
 * price and either reuses the cached result or calls compute. The volatility cache links
 * successive ticks: compute writes it, and later ticks read it to skip the search or to stand in
 * for one that fails.
 */
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "desktop/domain/metadata_dm/option_rules.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::marketdata_services {

namespace asio = boost::asio;
namespace mdm = domain::metadata_dm;

namespace {

namespace math = vozira_options_engine_math;
using dtos::marketdata_dtos::MarketDataGreeks;

constexpr vozira_shared::utils::Logger greeks_log{"vozira_kelvo::services::marketdata_services::greeks"};
constexpr std::string_view underlying_suffix = ":underlying";
constexpr double same_price = 1e-9;
// Starting point of the volatility search; the request carries it too, until compute puts the
// found volatility in its place.
constexpr double initial_vol = 0.4;
constexpr std::int64_t surface_max_age_ms = 10'000;
constexpr auto surface_mode = math::SurfaceLookupMode::SmileThenTerm;
constexpr math::GreekScales presented{252.0, 100.0};  // theta per trading day, vega per volatility point

// False for a missing price, 0, a negative number and NaN alike.
bool above_zero(const std::optional<double>& price) { return price && *price > 0; }

// The volatility a computation priced with, and where it came from.
struct Volatility {
    double iv = 0;
    math::Diagnostics diagnostics;
    std::string_view source;  // "Direct" or "Interpolated"
    bool solved = false;      // by the search (a surface value never counts as converged)
};

std::string_view source_text(math::IvSource source) {
    return source == math::IvSource::Direct ? "Direct" : "Interpolated";
}

// Any kind but call is priced as a put. The two zeros after the underlying price are rate and
// carry, and compute overwrites the volatility before pricing.
math::PriceRequest request_for(const state::CachedOptionMeta& meta, double underlying, std::int64_t asof) {
    const auto kind = meta.kind == state::OptionKind::call ? math::OptionKind::Call : math::OptionKind::Put;
    return {math::PricingModel::Black76,
            {kind, meta.strike},
            {underlying, 0, 0, asof, meta.expiry_epoch_ms, math::DayCount::Act365F},
            initial_vol,
            math::PRICE_FLAG_GREEKS | math::PRICE_FLAG_DIAGNOSTICS};
}

dtos::marketdata_dtos::MarketDataGreeksSnapshot snapshot_of(const math::Greeks& greeks) {
    return {greeks.delta, greeks.gamma, greeks.vega, greeks.theta, greeks.rho};
}

// Nothing moved since the cached computation: its greeks, at the surface's volatility.
void reuse(const state::IvCacheEntry& cached, const math::SurfaceQuote& quote, MarketDataGreeks& event) {
    event.underlying_contract_id = cached.underlying_contract_id;
    event.expiry_epoch_ms = cached.expiry_epoch_ms;
    event.iv = quote.iv;
    event.warning_flags = cached.warning_flags;
    event.converged = cached.converged;
    event.greek_units = cached.greek_units;
    event.greeks = snapshot_of(cached.greeks);
}

}  // namespace

std::optional<double> usable_price(const state::MarketDataPrice& tick) {
    // Both sides are needed for a mid: bid 10 and offer 11 give 10.5, while bid 10 without an
    // offer and a last price of 12 give 12, not 10.
    if (above_zero(tick.bid_price) && above_zero(tick.offer_price)) return (*tick.bid_price + *tick.offer_price) * 0.5;
    if (tick.last_price > 0) return tick.last_price;
    if (above_zero(tick.bid_price)) return tick.bid_price;
    if (above_zero(tick.offer_price)) return tick.offer_price;
    return std::nullopt;
}

MarketDataSourceId derive_underlying_source(MarketDataSourceId source) {
    // The source was passed by value, so the suffix goes on a copy and the caller's source keeps
    // its own key: panel id "p1" becomes "p1:underlying".
    auto& last = source.kind == domain::marketdata_dm::MarketDataSourceType::window ? source.sub_id : source.primary_id;
    if (last) last->append(underlying_suffix);
    return source;
}

std::vector<std::string> derive_underlyings(const state::ContractMetadataState& contracts,
                                            const state::BrokerMetadataState& products,
                                            const std::vector<std::string>& option_ids) {
    std::unordered_set<std::string> underlyings;
    for (const auto& id : option_ids) {
        auto parts = mdm::split_contract_id(id);
        if (!parts) continue;
        const auto product_key = parts->exchange + "\\" + parts->product;
        auto product = products.get_product(product_key);
        if (!product) continue;
        auto contract = contracts.find_contract(product_key, parts->contract_date);
        if (!contract) continue;
        if (auto underlying = mdm::resolve_underlying_contract(*parts, *contract, *product))
            underlyings.insert(std::move(*underlying));
    }
    return {underlyings.begin(), underlyings.end()};
}

asio::awaitable<Done> MarketDataGreeksService::subscribe_symbols(MarketDataSourceId source,
                                                                 std::vector<std::string> symbols) const {
    // Workers are asked for on every call, before any option is recorded. The job captures this
    // object, so the service must outlive the workers, and the surface is told only after
    // handle_price_tick reports an emitted event.
    deps_.queue.spawn_workers([this](const state::GreeksWorkItem& item) {
        if (auto emitted = handle_price_tick(item)) deps_.surfaces.emit_surface_update(std::move(*emitted));
    });
    std::vector<std::string> gained;
    // Only options new to the source come back in gained; the rest of the method works on these,
    // so a failure does not take away an option held before the call.
    if (auto added = deps_.greeks.add_symbols(source, symbols, &gained); !added) co_return std::move(added).error();
    if (gained.empty()) co_return std::monostate{};
    auto options = co_await deps_.prices.subscribe_symbols(source, gained);
    if (!options) {
        deps_.greeks.remove_symbols(source, gained);
        co_return options;
    }
    auto underlyings = derive_underlyings(deps_.contracts, deps_.products, gained);
    if (underlyings.empty()) co_return std::monostate{};
    const auto underlying_source = derive_underlying_source(source);
    auto futures = co_await deps_.prices.subscribe_symbols(underlying_source, std::move(underlyings));
    if (futures) co_return futures;
    // Greeks go first, so ticks still arriving for these options are no longer queued on this
    // source's account; then the option prices subscribed above are given back.
    deps_.greeks.remove_symbols(source, gained);
    // The failure to report is the subscription's; a failed release is the next one's to meet.
    co_await deps_.prices.unsubscribe_symbols(source, std::move(gained));
    co_return futures;
}

asio::awaitable<Done> MarketDataGreeksService::unsubscribe_symbols(MarketDataSourceId source,
                                                                   std::vector<std::string> symbols) const {
    std::vector<std::string> lost;
    if (auto removed = deps_.greeks.remove_symbols(source, symbols, &lost); !removed) co_return std::move(removed).error();
    co_return co_await release_lost(std::move(source), std::move(lost));
}

asio::awaitable<Done> MarketDataGreeksService::set_visibility(MarketDataSourceId source, bool visible) const {
    auto key = source.to_source_id();
    if (!key) co_return std::move(key).error();
    if (visible) co_return std::monostate{};
    // Read before hide_key, which drops the source's set; release_lost needs the list to know what
    // to give back.
    auto held = deps_.greeks.symbols_of(*key);
    deps_.greeks.hide_key(std::move(key).value());
    co_return co_await release_lost(std::move(source), std::move(held));
}

asio::awaitable<Done> MarketDataGreeksService::release_lost(MarketDataSourceId source,
                                                            std::vector<std::string> options) const {
    if (options.empty()) co_return std::monostate{};
    // Derived while the list is still whole: the next call moves it away.
    auto futures = derive_underlyings(deps_.contracts, deps_.products, options);
    if (auto released = co_await deps_.prices.unsubscribe_symbols(source, std::move(options)); !released) co_return released;
    if (futures.empty()) co_return std::monostate{};
    // A source's key was built already: the underlying source's builds too.
    const auto still_used = derive_underlyings(deps_.contracts, deps_.products, deps_.greeks.symbols_of(*source.to_source_id()));
    // The caller has already taken the lost options out of the greeks set, so still_used comes
    // from those that remain. With A and B written on F1 and C on F2, losing A and C gives futures
    // F1 and F2, B still needs F1, and only F2 is released.
    std::erase_if(futures, [&](const std::string& future) { return std::ranges::find(still_used, future) != still_used.end(); });
    if (futures.empty()) co_return std::monostate{};
    const auto underlying_source = derive_underlying_source(std::move(source));
    co_return co_await deps_.prices.unsubscribe_symbols(underlying_source, std::move(futures));
}

asio::awaitable<Done> MarketDataGreeksService::clear_window_sources(std::string label) const {
    auto clearance = deps_.greeks.clear_window_sources(label);
    // Holds the source keys that were removed; each is parsed back into a source to derive its
    // underlying source, and a key that does not parse is skipped.
    for (const auto& key : clearance.dropped) {
        auto source = MarketDataSourceId::parse(key);
        if (!source) continue;
        const auto underlying_source = derive_underlying_source(std::move(source).value());
        if (auto released = co_await deps_.prices.set_visibility(underlying_source, false); !released) co_return released;
    }
    co_return std::monostate{};
}

std::optional<state::CachedOptionMeta> MarketDataGreeksService::option_meta(const std::string& contract_id) const {
    if (auto cached = deps_.greeks.get_cached_option_meta(contract_id)) return cached;
    auto option = metadata_services::parse_contract(deps_.contracts, contract_id);
    if (!option) return std::nullopt;
    const auto product_key = option->exchange + "\\" + option->product;
    auto product = deps_.products.get_product(product_key);
    if (!product) return std::nullopt;
    const mdm::ContractIdParts parts{option->exchange, option->product, option->contract_date};
    auto underlying = mdm::resolve_underlying_contract(parts, option->contract, *product);
    if (!underlying) {
        greeks_log.warn("[Greeks] Missing underlying product for " + contract_id + " (product_code=" + product_key + ")");
        return std::nullopt;
    }
    auto expiry = mdm::option_expiry_epoch_ms(option->contract);
    if (!expiry) return std::nullopt;
    state::CachedOptionMeta meta{mdm::product_kind_key(option->exchange, option->product, option->option_kind),
                                 std::move(*underlying), option->strike_price, *expiry, option->option_kind};
    // Only a complete result is cached; each early return above leaves nothing behind, so the next
    // tick tries the lookups again.
    deps_.greeks.cache_option_meta(contract_id, meta);
    return meta;
}

bool MarketDataGreeksService::compute(const state::CachedOptionMeta& meta, std::int64_t now,
                                      MarketDataGreeks& event) const {
    auto request = request_for(meta, event.underlying_price, event.asof_epoch_ms);
    Volatility vol;
    // The search comes first because it uses this tick's own price; the surface is asked only when
    // it finds no solution, and with no surface value either there are no greeks.
    if (auto solved = math::PricingEngine::implied_vol(request, event.option_price, initial_vol)) {
        vol = {solved->iv, solved->diagnostics, "Direct", true};
    } else {
        auto quote = deps_.iv_cache.lookup_surface_iv(meta.product_kind_key, meta.expiry_epoch_ms, now,
                                                      surface_max_age_ms, surface_mode, meta.strike);
        if (!quote) return false;
        vol = {quote->iv, quote->diagnostics, source_text(quote->source), false};
        // Marks the result as priced from the surface; the flag reaches both the event and the
        // cache entry.
        vol.diagnostics.warning_flags |= math::SURFACE;
    }
    request.vol = vol.iv;
    auto priced = math::PricingEngine::price_with_scales(request, presented);
    if (!priced) return false;
    event.iv = vol.iv;
    // Flags of both steps are joined, while converged needs both to agree and a solved volatility:
    // a surface value gives false even when pricing converged.
    event.warning_flags = priced->diagnostics.warning_flags | vol.diagnostics.warning_flags;
    event.converged = vol.solved && priced->diagnostics.converged && vol.diagnostics.converged;
    event.greek_units = priced->greek_units;
    event.greeks = snapshot_of(priced->greeks);
    const auto finished = deps_.clock();
    event.latency.compute_finished_ms = static_cast<std::uint64_t>(finished);
    // A volatility taken from the surface goes back into it as this option's own quote.
    deps_.iv_cache.upsert(event.contract_id,
                          {meta.product_kind_key, meta.underlying_contract_id, std::string(vol.source),
                           meta.expiry_epoch_ms, meta.strike, vol.iv, finished, priced->greeks, event.option_price,
                           event.underlying_price, event.warning_flags, priced->greek_units, event.converged},
                          vol.iv, vol.diagnostics);
    return true;
}

std::optional<std::string> MarketDataGreeksService::handle_price_tick(const state::GreeksWorkItem& item) const {
    const auto& contract_id = item.tick.contract_id;
    // Checked again although only subscribed contracts are queued: the last subscriber may have
    // left while the tick waited.
    if (!deps_.greeks.is_subscribed(contract_id)) return std::nullopt;
    const auto compute_started = deps_.clock();
    const auto option_price = usable_price(item.tick);
    if (!option_price) return std::nullopt;
    const auto meta = option_meta(contract_id);
    if (!meta) return std::nullopt;
    const auto underlying_tick = deps_.price_cache.get(meta->underlying_contract_id);
    if (!underlying_tick) return std::nullopt;
    const auto underlying_price = usable_price(*underlying_tick);
    if (!underlying_price) return std::nullopt;
    const double p = *option_price, u = *underlying_price;
    const auto asof = deps_.clock();
    const auto now = deps_.clock();

    MarketDataGreeks event;
    event.contract_id = contract_id;
    event.underlying_contract_id = meta->underlying_contract_id;
    event.latency.compute_started_ms = static_cast<std::uint64_t>(compute_started);
    event.asof_epoch_ms = asof;
    event.expiry_epoch_ms = meta->expiry_epoch_ms;
    event.underlying_price = u;
    event.option_price = p;
    const auto cached = deps_.iv_cache.get(contract_id);
    // Reuse needs both prices unmoved and a surface value within the age limit. With 12.5 and 500
    // cached, a tick at 12.5 and 500 asks the surface, while 12.6 and 500 gives no value here and
    // goes to a new search.
    const auto fresh = cached && std::abs(cached->option_price - p) < same_price &&
                               std::abs(cached->underlying_price - u) < same_price
                           ? deps_.iv_cache.lookup_surface_iv(cached->product_kind_key, cached->expiry_epoch_ms, now,
                                                              surface_max_age_ms, surface_mode, meta->strike)
                           : std::nullopt;
    if (fresh) {
        // A reused result is not written back, so the cache entry keeps the time of its real
        // computation.
        reuse(*cached, *fresh, event);
        event.latency.compute_finished_ms = static_cast<std::uint64_t>(deps_.clock());
    } else if (!compute(*meta, now, event)) {
        return std::nullopt;
    }
    for (auto label : math::warning_labels_from_flags(event.warning_flags)) event.warning_labels.emplace_back(label);
    // The event is moved away here; contract_id refers to the work item, so it can still be
    // returned.
    outbound_events::EmitMarketDataGreeksManager::emit_greeks(deps_.app, std::move(event));
    return contract_id;
}

}  // namespace vozira_kelvo::services::marketdata_services
