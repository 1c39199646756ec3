#pragma once
// Volatility surfaces for the pages. A surface panel's interest in one product and option
// kind is recorded by its key ("exchange\product\call" or "\put") in the surface
// subscription state and held as greeks for every option of that series, under the panel's
// own source: the greeks service subscribes their prices and their futures'. The service
// keeps no state of its own.
//
// Each option whose greeks went out is queued by contract id; one batch of the queued
// options' current surface points (from the implied-volatility cache, those of surfaces some
// panel holds) goes out on "trade:md:surface" 250 ms after the first, or at once when 500
// options wait. One delayed flush waits at a time, also across the immediate ones (see
// MarketDataEmitQueueState), so a flood costs at most one event per 250 ms and one per 500
// contracts.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/app/delayed_tasks.hpp"
#include "desktop/domain/marketdata_dm/market_data_source.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_dtos.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"

namespace vozira_kelvo::services::marketdata_services {

using domain::marketdata_dm::MarketDataSourceId;
using dtos::marketdata_dtos::MarketDataSurfaceSubItemDto;

// What the surface stream reads and where it writes; the greeks service and the contract
// lists the subscriptions use are looked up through the application.
struct SurfaceDeps {
    app::AppHandle& app;
    state::MarketDataSurfaceSubState& surfaces;
    state::MarketDataEmitQueueState& pending;
    const state::IvCacheState& iv_cache;
    app::DelayedTasks& later;
    std::function<std::int64_t()> clock;  // epoch milliseconds
};

class MarketDataSurfaceService {
public:
    static constexpr std::size_t flush_threshold = 500;
    static constexpr std::chrono::milliseconds flush_delay{250};

    explicit MarketDataSurfaceService(SurfaceDeps deps) : deps_(std::move(deps)) {}
    MarketDataSurfaceService(const MarketDataSurfaceService&) = delete;
    MarketDataSurfaceService& operator=(const MarketDataSurfaceService&) = delete;

    // Queues an option whose greeks went out: flushed at once, on the caller, when it is the
    // 500th waiting; else in the delayed flush, scheduled now when none is.
    void emit_surface_update(std::string contract_id) const;
    // The delayed flush: every queued option, at most one event.
    void flush_surface_updates() const;

    // Each item in turn, until the first failure (the items before it stay done): its key
    // recorded for the source and greeks asked for the series' options.
    boost::asio::awaitable<Done> subscribe_symbols(MarketDataSourceId source,
                                                   std::vector<MarketDataSurfaceSubItemDto> items) const;
    // Each item in turn: its key dropped for the source, then the series' greeks released.
    boost::asio::awaitable<Done> unsubscribe_symbols(MarketDataSourceId source,
                                                     std::vector<MarketDataSurfaceSubItemDto> items) const;
    // Hidden: the source's keys and greeks go. Visible: nothing changes; the panel
    // subscribes again.
    boost::asio::awaitable<Done> set_visibility(MarketDataSourceId source, bool visible) const;
    // The window's surface sources dropped; the greeks of the series no surface holds any
    // more are released for each of them. The sources go even when a release fails.
    boost::asio::awaitable<Done> clear_window_sources(std::string label) const;

private:
    boost::asio::awaitable<Done> subscribe_product_kind(const MarketDataSourceId& source,
                                                        const MarketDataSurfaceSubItemDto& item) const;
    boost::asio::awaitable<Done> unsubscribe_product_kind(const MarketDataSourceId& source,
                                                          const MarketDataSurfaceSubItemDto& item) const;
    // The queued options' points of surfaces some panel holds, in one event; none when no
    // point is left.
    void flush(std::vector<std::string> contract_ids) const;

    SurfaceDeps deps_;
};

}  // namespace vozira_kelvo::services::marketdata_services
