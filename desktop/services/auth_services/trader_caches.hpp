#pragma once
// The broker's data cached for the signed-in trader, emptied whenever the trader changes
// (a sign-in stores another session, a failed one is taken back, a logout).

#include <string_view>

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::services::auth_services {

// Products, enumeration mappings, contract lists, strategy contracts, the price and depth
// subscription counts (the next first holder of a symbol subscribes it again), the price
// cache with its scales, the pending batch keys, the depth books, the orders, fills and
// positions emptied (the order and fill numbers keep running, so no page's last number
// goes back);
// a contract preload or strategy-contract load still running for the earlier trader is
// refused by its cache's generation check and stores nothing afterwards.
void empty_broker_caches(app::AppHandle& app);

// The trader's order alerts read from their file once their session is stored; a failure
// is logged and the trader starts without alerts.
void load_trader_alerts(app::AppHandle& app, std::string_view username);

// The signed-out trader's order alerts written and emptied from memory.
void close_trader_alerts(app::AppHandle& app);

}  // namespace vozira_kelvo::services::auth_services
