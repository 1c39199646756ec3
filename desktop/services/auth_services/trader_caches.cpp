#include "desktop/services/auth_services/trader_caches.hpp"

#include "desktop/state/broker_state/broker_states.hpp"

namespace vozira_kelvo::services::auth_services {

void empty_broker_caches(app::AppHandle& app) {
    app.state().get<state::BrokerMetadataState>().clear();
    app.state().get<state::ContractMetadataState>().clear();
    app.state().get<state::StrategyContractState>().invalidate();
    app.state().get<state::MarketDataSubState>().clear();
    app.state().get<state::MarketDataPriceCache>().clear();
    app.state().get<state::MarketDataEmitQueueState>().clear();
    app.state().get<state::MarketDataDomSubState>().clear();
    app.state().get<state::MarketDataDomBookState>().clear();
}

}  // namespace vozira_kelvo::services::auth_services
