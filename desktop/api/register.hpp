#pragma once
// The program's command catalogue and the handler the desktop shell installs for it.

#include <vector>

#include "desktop/api/command_dispatch.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/app/page_channel.hpp"

namespace vozira_kelvo::api {

// Every command of the catalogue. A command whose service is not part of the program yet
// is still known by name and answers the ApiError IN0001 saying so.
std::vector<Command> program_commands();

// The handler for every page call of an application command, over program_commands();
// it lives as long as the shell that holds it, and `app` must outlive it.
app::CommandHandler register_commands(app::AppHandle& app);

}  // namespace vozira_kelvo::api
