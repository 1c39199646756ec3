#pragma once
// Builds the program's services once, each with references to the states and clients it
// uses, and registers them beside the states; commands and start-up steps look them up.

#include <iostream>

#include "desktop/app/app_handle.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"

namespace vozira_kelvo::bootstrap {

// The states must be registered first. `console` takes the few lines that services print
// beside the log (vk-cmdhost keeps its standard output for answers).
void register_services(app::AppHandle& app, std::ostream& console = std::cout);

// Joins the bus at `url` with `options` and registers the shared NATS client's manager:
// connected when the bus answers now, else for the same bus, connecting on first use. The
// attempts are spaced out only for a server that was just started (`server_started`): with
// none, a later attempt finds what the first one found.
void join_bus(app::AppHandle& app, std::string_view url, vozira_shared::nats::ClientOptions options,
              bool server_started);

// The event listeners of the current mode's worker (mode `zelk`); they subscribe in the
// background, so this returns at once, whatever the bus does. Another mode has none yet:
// a warning.
void start_worker_event_listeners(app::AppHandle& app);

// What the program does when a worker ends on its own: the Zelk status turns failed, and
// a signed-in trader's Zelk worker is started again (SessionService::relaunch_ended_worker).
services::broker_services::BrokerWorkerSupervisor::ExitListener worker_exit_listener(app::AppHandle& app);

// The worker supervisor, with an empty worker table; after the bus is joined, since its
// launches hand the workers the same bus and access.
void register_worker_supervisor(app::AppHandle& app);

// The CQG adapter driver with the runtime supervisor, the listeners of the broker
// connections' events and the connect flow; after the shared NATS client and the worker
// supervisor.
void register_broker_drivers(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
