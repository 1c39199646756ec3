#pragma once
// The Zelk worker's nine event subjects, each served by a listener: its connection
// telemetry goes to the status and ping handlers, its prices and depth to the market-data
// handlers, its orders, the broker's order lists, fills and positions to the order and
// trade services.

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

// The subjects of the Zelk worker (broker.zelk.default…) in mode `zelk`; IN0001 otherwise.
Result<vozira_shared::nats::BrokerSubjects, ApiError> default_broker_subjects(
    config_services::GeneralConfigService& config);

// Starts the nine listeners of `owner` on `executor` and returns without waiting for their
// subscriptions. Outside mode `zelk` there is no live connection to listen to: MD2005.
Result<std::monostate, ApiError> start_zelk_event_listeners(const infra::nats_manager::ListenerLifetime& owner,
                                                            app::AppHandle& app,
                                                            vozira_shared::nats::NatsConnectionManager& bus,
                                                            boost::asio::any_io_executor executor,
                                                            infra::nats_manager::ListenerRetry retry = {});

// The owner of the program's Zelk listeners, registered when they start: released before
// everything registered earlier, their handlers' states and the shared client among them.
struct ZelkEventListeners {
    infra::nats_manager::ListenerLifetime lifetime;
};

// The same on the program's runtime with its shared client; once per process.
Result<std::monostate, ApiError> spawn_zelk_event_listeners(app::AppHandle& app);

}  // namespace vozira_kelvo::services::broker_services
