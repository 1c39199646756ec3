/*
 * Clears a window's price, depth, greeks and surface sources strictly in that order, each step
 * waiting for the one before; failures are logged and not returned, so one that fails does not
 * keep the later ones from running.
 */
#include "desktop/services/marketdata_services/window_market_data.hpp"

#include <string_view>

#include "desktop/services/window_services/window_log.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::marketdata_services {

namespace {

// Does nothing on success, so each step can pass its outcome on unchecked.
void log_failure(const Done& released, std::string_view what, const std::string& label) {
    if (released) return;
    window_services::window_log.warn("[WindowAPI] ⚠️ Failed to clear " + std::string(what) + " MD sources for window '" +
                                     label + "': " + vozira_shared::json::debug_text(released.error()));
}

}  // namespace

// The label is copied into each call and not moved, because the log line after it and the later
// steps still need it.
boost::asio::awaitable<void> release_window_market_data(WindowMarketData market_data, std::string label) {
    // Each step's outcome is a named local: no temporary lives across a suspension.
    const auto prices = co_await market_data.prices.clear_window_sources(label);
    log_failure(prices, "price", label);
    const auto depth = co_await market_data.depth.clear_window_sources(label);
    log_failure(depth, "DOM", label);
    const auto greeks = co_await market_data.greeks.clear_window_sources(label);
    log_failure(greeks, "greeks", label);
    const auto surfaces = co_await market_data.surfaces.clear_window_sources(label);
    log_failure(surfaces, "surface", label);
}

}  // namespace vozira_kelvo::services::marketdata_services
