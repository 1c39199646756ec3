#pragma once
// Broker connections, instrument metadata, market data and option analytics. Their own
// services fill them.

#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/broker_credentials_store.hpp"
#include "desktop/state/broker_state/greeks_work_queue_state.hpp"
#include "desktop/state/broker_state/iv_cache_state.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/market_data_greeks_sub_state.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "desktop/state/broker_state/strategy_contract_state.hpp"
#include "desktop/state/broker_state/trading_account_state.hpp"
#include "desktop/state/broker_state/ws_status_state.hpp"

namespace vozira_kelvo::state {

// Price and depth subscriptions per source, each counted apart.
class MarketDataSubState : public MarketDataSubscriptions {};
// A contract's depth book lives while some source holds the contract: whatever releases
// its last holder (an unsubscribe, a hidden source, a window's clean-up, a failed
// request) drops the book, and a first holder starts from none, so a ladder never shows
// an old book or applies changes onto one.
class MarketDataDomSubState : public MarketDataSubscriptions {
public:
    explicit MarketDataDomSubState(MarketDataDomBookState& books)
        : MarketDataSubscriptions([&books](const std::vector<std::string>& symbols) { books.remove_contracts(symbols); }) {}
};
// Implied-volatility surfaces per source, by product-kind key, each counted apart.
class MarketDataSurfaceSubState : public MarketDataSubscriptions {};

}  // namespace vozira_kelvo::state
