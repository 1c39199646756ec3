/*
 * Empties the broker data held in the app's state registry and connects a trader's order alerts to
 * the sign-in and the logout. The two concerns differ in what they need: the caches are fetched
 * without a test for absence, while the alert service is looked up and passed over when it is not
 * registered. No function here returns a result, so callers cannot branch on the outcome.
 */
#include "desktop/services/auth_services/trader_caches.hpp"

#include "desktop/services/orders_services/order_alert_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/trade_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace {

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

}  // namespace

// A state added for broker data has to be emptied here too, or the next trader would start with
// the previous one's entries.
void empty_broker_caches(app::AppHandle& app) {
    app.state().get<state::BrokerMetadataState>().clear();
    app.state().get<state::ContractMetadataState>().clear();
    app.state().get<state::StrategyContractState>().invalidate();
    app.state().get<state::MarketDataSubState>().clear();
    app.state().get<state::MarketDataPriceCache>().clear();
    app.state().get<state::MarketDataEmitQueueState>().clear();
    app.state().get<state::MarketDataDomSubState>().clear();
    app.state().get<state::MarketDataDomBookState>().clear();
    app.state().get<state::MarketDataGreeksSubState>().clear();
    app.state().get<state::MarketDataSurfaceSubState>().clear();
    app.state().get<state::IvCacheState>().clear();
    app.state().get<state::OrderState>().clear();
    app.state().get<state::TradeFillState>().clear();
    app.state().get<state::TraderPositionState>().clear();
}

// Absent where a test builds the sign-in without the order services.
void load_trader_alerts(app::AppHandle& app, std::string_view username) {
    auto* alerts = app.state().try_get<orders_services::OrderAlertService>();
    if (!alerts) return;
    // A load failure ends here as a warning, so it cannot stop the sign-in that called this.
    if (auto loaded = alerts->load_for_trader(username); !loaded)
        auth_log.warn(
            "⚠️ [login] Failed to load order alerts: " + vozira_shared::json::debug_text(loaded.error()));
}

void close_trader_alerts(app::AppHandle& app) {
    if (auto* alerts = app.state().try_get<orders_services::OrderAlertService>()) alerts->close_trader();
}

}  // namespace vozira_kelvo::services::auth_services
