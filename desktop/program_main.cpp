#include "desktop/program_main.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "desktop/api/register.hpp"
#include "desktop/app/async_runtime.hpp"
#include "desktop/bootstrap/app_bootstrap.hpp"
#include "desktop/inbound_events/app_events.hpp"
#include "desktop/inbound_events/window_events.hpp"
#include "desktop/shell/process_control.hpp"
#include "desktop/shell/session_bus.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo {

int program_main(std::unique_ptr<shell::ShellExtension> extension) {
    // A peer that goes away mid-write must give an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // First, while this is the process's only thread: it may change the environment.
    shell::settle_session_bus_address();
    // A bus key inherited from whoever started the program must not pass on to the page
    // engine's processes or to what the opener starts; the run's own key never enters
    // the environment.
    ::unsetenv(std::string(vozira_shared::nats::token_variable).c_str());
    auto log_guard = vozira_shared::utils::init_stdout_non_blocking("info");

    std::optional<shell::AppContext> context;
    try {
        context = shell::AppContext::build();
    } catch (const std::exception& e) {
        std::cerr << "vozira-kelvo: the generated application context failed during creation: " << e.what() << '\n';
        return 101;
    }

    int exit_code = 0;
    bool relaunch = false;
    // The file the program started from, read now: once an update has moved the running
    // tree aside, the kernel's name for this process's file is the old copy's.
    auto paths = app::AppPaths::of_this_process();
    const auto start_path = paths.executable;
    {
        shell::DesktopShell desktop(std::move(paths), std::move(*context),
                                    {bootstrap::AppBootstrap::boot, inbound_events::handle_run_event,
                                     inbound_events::handle_window_event},
                                    api::register_commands, std::move(extension));
        exit_code = desktop.run();
        relaunch = desktop.relaunch_requested();
        // Tasks still waiting (a command on a worker that never answers) are released while
        // the shell and everything they use still stand.
        app::end_async_runtime();
    }
    // The shell is gone and with it every registered object, the NATS server's supervisor
    // among them: the new instance finds the port free and no server of ours.
    if (relaunch && start_path) shell::start_new_instance(*start_path);
    return exit_code;
}

}  // namespace vozira_kelvo
