#pragma once
// Builds the program's services once, each with references to the states and clients it
// uses, and registers them beside the states; commands and start-up steps look them up.

#include <iostream>

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::bootstrap {

// The states must be registered first. `console` takes the few lines that services print
// beside the log (vk-cmdhost keeps its standard output for answers).
void register_services(app::AppHandle& app, std::ostream& console = std::cout);

// The worker supervisor, with an empty worker table; after the services, since its launches
// need the bus server's access keys.
void register_worker_supervisor(app::AppHandle& app);

// The adapter drivers' supervisor of mode `vj`, empty, with the listeners of the broker
// connections' events; after the shared NATS client.
void register_runtime_supervisor(app::AppHandle& app);

// The CQG adapter driver, for kind `cqg`; after the worker supervisor and the runtime supervisor.
void register_cqg_driver(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
