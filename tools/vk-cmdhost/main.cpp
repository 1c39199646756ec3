// vk-cmdhost: the desktop program's command dispatcher without windows. Reads one call per
// line on standard input, one call at a time, and writes every answer and every event as a JSON line on standard
// output (see headless_shell.hpp); ends once the input has ended and every call is answered.
// No log output is installed, so standard output carries nothing but those lines.

#include <csignal>
#include <iostream>

#include "desktop/api/register.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/bootstrap/app_bootstrap.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/headless/headless_shell.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"

int main() {
    using namespace vozira_kelvo;
    std::signal(SIGPIPE, SIG_IGN);
    shell::HeadlessShell headless(std::cout);
    app::AppHandle app(app::AppPaths::of_this_process(), nullptr, &headless);
    bootstrap::register_states(app);
    bootstrap::register_services(app, std::cerr);
    // The program's bus address, joined when a command needs it: at once, without the pauses
    // that give a starting server time, as no server of this tool's starts.
    vozira_shared::nats::ConnectionSettings bus_settings;
    bus_settings.pause = [](vozira_shared::nats::PauseMillis) {};
    app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(
        vozira_shared::nats::NatsConnectionManager::new_disconnected(bootstrap::embedded_nats_url,
                                                                     std::move(bus_settings))));
    bootstrap::register_worker_supervisor(app);
    bootstrap::register_broker_drivers(app);
    // The settings the program would start with; a file that cannot be read leaves the defaults.
    (void)app.state().get<services::general_services::SettingsService>().load_from_repo();
    const auto handler = api::register_commands(app);
    headless.serve(std::cin, handler);
    headless.wait_for_answers();
    return 0;
}
