#pragma once
// What a closed window, or a window a workspace switch leaves, held of market data, released
// in turn: its price sources, its depth sources, its greeks sources, its surface sources.
// A failed step is logged and the next one still runs; the window's close or switch goes on.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/marketdata_services/market_data_surface_service.hpp"

namespace vozira_kelvo::services::marketdata_services {

struct WindowMarketData {
    const MarketDataPriceService& prices;
    const MarketDataDomPriceService& depth;
    const MarketDataGreeksService& greeks;
    const MarketDataSurfaceService& surfaces;
};

boost::asio::awaitable<void> release_window_market_data(WindowMarketData market_data, std::string label);

}  // namespace vozira_kelvo::services::marketdata_services
