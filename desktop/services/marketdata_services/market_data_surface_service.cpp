/*
 * Feeds volatility surface panels in two directions. Downwards, a panel's product and option kind
 * is resolved to the contracts of its series, which are then subscribed at the greeks service
 * under the panel's source. Upwards, contract ids whose greeks went out are queued, and a flush
 * looks up their cached points, groups them by surface and emits them as one batch. The surface
 * subscription state links the two: the key recorded by a subscription is what lets a flush send
 * that surface's points.
 */
#include "desktop/services/marketdata_services/market_data_surface_service.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "desktop/domain/metadata_dm/contract_keys.hpp"
#include "desktop/domain/metadata_dm/option_rules.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"

namespace vozira_kelvo::services::marketdata_services {

namespace asio = boost::asio;
namespace mdm = domain::metadata_dm;
using dtos::marketdata_dtos::MarketDataIvSurfaceBatch;
using dtos::marketdata_dtos::SurfacePointDto;

namespace {

using Ids = vozira_shared::Result<std::vector<std::string>, ApiError>;

asio::awaitable<Ids> series_contracts(app::AppHandle& app, std::string product_key, metadata_services::OptionKind kind) {
    auto& contracts = app.state().get<metadata_services::ContractMetadataManager>();
    co_return co_await contracts.resolve_contract_ids_for_kind(std::move(product_key), kind);
}

const MarketDataGreeksService& greeks_of(app::AppHandle& app) { return app.state().get<MarketDataGreeksService>(); }

}  // namespace

// The first id queued schedules a flush in 250 ms; if 500 wait before then, they go out at once on
// this call. The delayed task captures this, so the service must outlive it.
void MarketDataSurfaceService::emit_surface_update(std::string contract_id) const {
    const auto queued = deps_.pending.enqueue(std::move(contract_id), flush_threshold);
    if (queued.flush_now)
        flush(deps_.pending.take_pending());
    else if (queued.schedule_flush)
        deps_.later.after(flush_delay, [this] { flush_surface_updates(); });
}

// This is the delayed flush itself, hence take_all; the threshold path uses take_pending and
// leaves the waiting flush in place.
void MarketDataSurfaceService::flush_surface_updates() const { flush(deps_.pending.take_all()); }

// Three ids, two from a held call series and one from a put series no panel holds, give one update
// with two points.
void MarketDataSurfaceService::flush(std::vector<std::string> contract_ids) const {
    struct Surface {
        bool held = false;  // asked once a flush
        std::vector<SurfacePointDto> points;
    };
    std::unordered_map<std::string, Surface> surfaces;
    for (const auto& id : contract_ids) {
        auto entry = deps_.iv_cache.get(id);
        // An option without a cached volatility has no point to show; it is left out and not
        // queued again.
        if (!entry) continue;
        // One entry per surface: first is true only for the option that opens it, so the holders
        // are looked up once, however many options follow.
        auto [surface, first] = surfaces.try_emplace(std::move(entry->product_kind_key));
        if (first) surface->second.held = deps_.surfaces.holders(surface->first) > 0;
        if (!surface->second.held) continue;
        surface->second.points.push_back({entry->expiry_epoch_ms, entry->strike, entry->iv, std::move(entry->source),
                                          std::nullopt, entry->last_update_ms, entry->warning_flags});
    }
    MarketDataIvSurfaceBatch batch;
    // Surfaces no panel holds are still in the map, without points, and are passed over here.
    for (auto& [key, surface] : surfaces)
        if (!surface.points.empty()) batch.updates.push_back({key, std::move(surface.points)});
    if (batch.updates.empty()) return;
    batch.latency.backend_emitted_ms = static_cast<std::uint64_t>(deps_.clock());
    outbound_events::EmitMarketDataSurfaceManager::emit_batch(deps_.app, std::move(batch));
}

asio::awaitable<Done> MarketDataSurfaceService::subscribe_symbols(MarketDataSourceId source,
                                                                  std::vector<MarketDataSurfaceSubItemDto> items) const {
    // Source and items live in this frame, which lets the per-item coroutine take them by
    // reference across its suspensions.
    for (const auto& item : items)
        if (auto done = co_await subscribe_product_kind(source, item); !done) co_return done;
    co_return std::monostate{};
}

asio::awaitable<Done> MarketDataSurfaceService::unsubscribe_symbols(
    MarketDataSourceId source, std::vector<MarketDataSurfaceSubItemDto> items) const {
    for (const auto& item : items)
        if (auto done = co_await unsubscribe_product_kind(source, item); !done) co_return done;
    co_return std::monostate{};
}

// The contracts are resolved before the key is recorded, so a failed lookup leaves no trace in the
// state. The key goes in before the greeks are asked for, so the first points already find their
// surface held.
asio::awaitable<Done> MarketDataSurfaceService::subscribe_product_kind(const MarketDataSourceId& source,
                                                                       const MarketDataSurfaceSubItemDto& item) const {
    auto product_key = item.exchange + "\\" + item.product;
    auto ids = co_await series_contracts(deps_.app, std::move(product_key), item.option_kind);
    if (!ids) co_return std::move(ids).error();
    const auto key = mdm::product_kind_key(item.exchange, item.product, item.option_kind);
    if (auto added = deps_.surfaces.add_symbols(source, {key}); !added) co_return std::move(added).error();
    // A series without options is a success: the key stays recorded and the greeks service is not
    // called.
    if (ids->empty()) co_return std::monostate{};
    co_return co_await greeks_of(deps_.app).subscribe_symbols(source, std::move(*ids));
}

asio::awaitable<Done> MarketDataSurfaceService::unsubscribe_product_kind(const MarketDataSourceId& source,
                                                                         const MarketDataSurfaceSubItemDto& item) const {
    const auto key = mdm::product_kind_key(item.exchange, item.product, item.option_kind);
    // The key goes first, the reverse of subscribing, so flushes stop sending this surface for the
    // source even if the lookup or the greeks release then fails.
    if (auto removed = deps_.surfaces.remove_symbols(source, {key}); !removed) co_return std::move(removed).error();
    auto product_key = item.exchange + "\\" + item.product;
    auto ids = co_await series_contracts(deps_.app, std::move(product_key), item.option_kind);
    if (!ids) co_return std::move(ids).error();
    if (ids->empty()) co_return std::monostate{};
    co_return co_await greeks_of(deps_.app).unsubscribe_symbols(source, std::move(*ids));
}

asio::awaitable<Done> MarketDataSurfaceService::set_visibility(MarketDataSourceId source, bool visible) const {
    // The greeks service is told only once the surface state has accepted the change; the source
    // is copied here because it is needed again below.
    if (auto shown = deps_.surfaces.set_visible(source, visible); !shown) co_return std::move(shown).error();
    co_return co_await greeks_of(deps_.app).set_visibility(std::move(source), visible);
}

// Gathers the contracts of all freed series first, then releases that one list for each dropped
// source. With A on a call series of C1 and B on a put series of P1, both are asked to release C1
// and P1.
asio::awaitable<Done> MarketDataSurfaceService::clear_window_sources(std::string label) const {
    std::vector<std::string> freed;
    const auto clearance = deps_.surfaces.clear_window_sources(label, &freed);
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto& key : freed) {
        auto series = mdm::parse_product_kind_key(key);
        // A key that does not parse names no series to look up, so the others go on without it.
        if (!series) continue;
        auto found = co_await series_contracts(deps_.app, std::move(series->first), series->second);
        if (!found) co_return std::move(found).error();
        for (auto& id : *found)
            if (seen.insert(id).second) ids.push_back(std::move(id));
    }
    // Nothing was freed, or the freed series have no options: no greeks need releasing.
    if (ids.empty()) co_return std::monostate{};
    for (const auto& dropped : clearance.dropped) {
        auto parsed = MarketDataSourceId::parse(dropped);
        if (!parsed) continue;
        auto source = std::move(parsed).value();
        if (auto released = co_await greeks_of(deps_.app).unsubscribe_symbols(std::move(source), ids); !released)
            co_return released;
    }
    co_return std::monostate{};
}

}  // namespace vozira_kelvo::services::marketdata_services
