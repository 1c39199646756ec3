/*
 * Fills the app's state container with default-constructed objects, a batch of types at a time,
 * through a helper template. Two market data states are built by hand between the batches, because
 * each is constructed from a state that an earlier batch registered. That dependency fixes where
 * the batches are split.
 */
#include "desktop/bootstrap/register_state.hpp"

#include <memory>

#include "desktop/state/app_runtime.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/settings_state.hpp"
#include "desktop/state/trade_state.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"
#include "desktop/state/workspace_state/dockview_state.hpp"
#include "desktop/state/workspace_state/panel_state_cache.hpp"
#include "desktop/state/workspace_state/window_shell_state.hpp"
#include "desktop/state/workspace_state/workspace_meta_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "desktop/bootstrap/bootstrap_log.hpp"

namespace vozira_kelvo::bootstrap {

namespace {

// The comma fold runs left to right, so states are created and handed over in the order of the
// template arguments. Each type must be constructible without arguments.
template <class... States>
void register_new(app::AppHandle& app) {
    (app.state().manage(std::make_shared<States>()), ...);
}

}  // namespace

void register_states(app::AppHandle& app) {
    using namespace state;
    bootstrap_log.info("🔧 [bootstrap] Registering global states...");
    register_new<AppRuntime, SettingsState, ModeState, SessionState, BrokerConnectionState, TradingAccountState,
                 BrokerCredentialsStore, WorkspaceState, WorkspaceMetaState, WindowOrderState, DockviewState,
                 PanelStateCache, WindowShellState, BrokerMetadataState, ContractMetadataState, MarketDataSubState,
                 MarketDataDomBookState>(app);
    // Looks up the book registered just above, so MarketDataDomBookState must stay ahead of this
    // line.
    app.state().manage(std::make_shared<MarketDataDomSubState>(app.state().get<MarketDataDomBookState>()));
    // Registered on its own because the callback below binds to this cache as soon as it is
    // created.
    register_new<IvCacheState>(app);
    // An option no source holds any longer keeps no cached result.
    app.state().manage(std::make_shared<MarketDataGreeksSubState>(
        [&cache = app.state().get<IvCacheState>()](const std::vector<std::string>& contracts) {
            // The capture is a reference to the registered cache, not a copy, so the cache must
            // outlive this callback.
            cache.remove_contracts(contracts);
        }));
    register_new<MarketDataEmitQueueState, MarketDataSurfaceSubState, MarketDataPriceCache, StrategyContractState,
                 BrokerWsPingState,
                 BrokerWsStatusState, TradeFillState, TraderPositionState, OrderState, OrderAuditState,
                 OrderAlertState, GreeksWorkQueueState>(app);
}

}  // namespace vozira_kelvo::bootstrap
