#pragma once
// Registers the program's shared state objects, in their fixed order, each with the
// content it has before anything is loaded.

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::bootstrap {

void register_states(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
