#pragma once
// Builds the program's services once, each with references to the states and clients it
// uses, and registers them beside the states; commands and start-up steps look them up.

#include <iostream>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"

namespace vozira_kelvo::bootstrap {

// The states must be registered first. `console` takes the few lines that services print
// beside the log (vk-cmdhost keeps its standard output for answers).
void register_services(app::AppHandle& app, std::ostream& console = std::cout);

// What the program does when a worker ends on its own: the Zelk status turns failed, and
// a signed-in trader's Zelk worker is started again (SessionService::relaunch_ended_worker).
services::broker_services::BrokerWorkerSupervisor::ExitListener worker_exit_listener(app::AppHandle& app);

// The worker supervisor, with an empty worker table; after the services, since its launches
// need the bus server's access keys.
void register_worker_supervisor(app::AppHandle& app);

// The CQG adapter driver with the runtime supervisor, the listeners of the broker
// connections' events and the connect flow; after the shared NATS client and the worker
// supervisor.
void register_broker_drivers(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
