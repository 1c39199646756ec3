#pragma once
// Builds the program's services once, each with references to the states and clients it
// uses, and registers them beside the states; commands and start-up steps look them up.

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::bootstrap {

// The states must be registered first.
void register_services(app::AppHandle& app);

// The worker supervisor, with an empty worker table; after the services, since its launches
// need the bus server's access keys.
void register_worker_supervisor(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
