// vk-cmdhost: the desktop program without windows. Reads one call per line on standard
// input, one call at a time, and writes every answer and every event as a JSON line on
// standard output (see headless_shell.hpp); ends once the input has ended and every call is
// answered.
//
//   vk-cmdhost             joins the bus at VOZIRA_NATS_URL (with the key seed in
//                          VOZIRA_NATS_TOKEN, the server's name in VOZIRA_NATS_SERVER_NAME
//                          and the certificate it must show in VOZIRA_NATS_CA, as the
//                          workers take them), else the program's address
//   vk-cmdhost --own-bus   starts a bus server of its own on free loopback ports, with TLS
//                          and a certificate made for the run as the program's has
//
// Like the program, it starts the current mode's worker event listeners, so that events
// published on the bus come out as event lines. Standard output carries nothing but those
// lines: whatever else writes there (its own log, a worker it starts) goes to standard error.
//
// A command that asks the program to exit or restart (the update's restart) ends the tool
// with the code asked for, once that call is answered and the program's exit work has run:
// without windows, a restart starts nothing.

#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "desktop/api/register.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/app/async_runtime.hpp"
#include "desktop/app/program_exit.hpp"
#include "desktop/bootstrap/app_bootstrap.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/services/general_services/release_endpoint.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/headless/headless_shell.hpp"
#include "desktop/inbound_events/app_events.hpp"
#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "shared/utils/log_flush.hpp"
#include "shared/utils/logging.hpp"

namespace {

using namespace vozira_kelvo;
namespace fs = std::filesystem;

// A folder of the user's own for the run's bus server, removed with everything in it.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "vk-cmdhost-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        if (path_) fs::remove_all(*path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::optional<fs::path>& path() const { return path_; }

private:
    std::optional<fs::path> path_;
};

// Joins the bus of the tool's own server, whose files go into `own_bus`, or else the one
// the environment names; false (said on standard error) when the own server cannot start.
bool join_the_bus(app::AppHandle& app, const RunFolder* own_bus) {
    if (own_bus) {
        if (!own_bus->path()) {
            std::cerr << "vk-cmdhost: no private folder for the bus server\n";
            return false;
        }
        auto server = infra::nats_manager::NatsSupervisor::start_private(app.paths(), *own_bus->path() / "bus");
        if (!server || !(*server)->server_pid()) {
            std::cerr << "vk-cmdhost: the bus server did not start"
                      << (server ? std::string(" (no nats-server found)") : ": " + server.error().display_text()) << '\n';
            return false;
        }
        const auto url = (*server)->url();
        auto options = (*server)->client_options();
        app.state().manage(std::move(server).value());
        bootstrap::join_bus(app, url, std::move(options), true);
        return true;
    }
    const char* url = std::getenv(services::broker_services::nats_url_variable.data());
    bootstrap::join_bus(app, url && *url ? url : bootstrap::embedded_nats_url,
                        vozira_shared::nats::ClientOptions::from_environment(), false);
    return true;
}

// The exit a service asks for: the calls answered, the exit work done, the log written out,
// then the process ends at once (its workers and bus server die with it).
void serve_program_exit(app::AppHandle& app, shell::HeadlessShell& headless) {
    app.state().manage(std::make_shared<app::ProgramExit>(app::ProgramExit{[&app, &headless](int code, bool) {
        std::thread([&app, &headless, code] {
            headless.wait_for_answers();
            inbound_events::handle_run_event(app, app::RunEvent::exit_requested);
            (void)vozira_shared::utils::flush_log(std::chrono::seconds(1));
            ::_exit(code);
        }).detach();
    }}));
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const bool own_bus = argc == 2 && std::string_view(argv[1]) == "--own-bus";
    if (argc > 1 && !own_bus) {
        std::cerr << "usage: vk-cmdhost [--own-bus]\n";
        return 2;
    }
    // The answers keep standard output; descriptor 1 becomes standard error for the rest.
    const int answers_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "vk-cmdhost: cannot set standard output apart\n";
        return 1;
    }
    // The log goes where descriptor 1 now points: standard error.
    auto log_guard = vozira_shared::utils::init_stdout_non_blocking("info");
    __gnu_cxx::stdio_filebuf<char> answers_buffer(answers_fd, std::ios::out);
    std::ostream answers(&answers_buffer);

    std::optional<RunFolder> own_bus_folder;  // released after the server the application handle holds
    if (own_bus) own_bus_folder.emplace();
    shell::HeadlessShell headless(answers);
    app::AppHandle app(app::AppPaths::of_this_process(), nullptr, &headless);
    bootstrap::register_states(app);
    services::general_services::register_test_release_endpoint(app.state());
    bootstrap::register_services(app, std::cerr);
    if (!join_the_bus(app, own_bus_folder ? &*own_bus_folder : nullptr)) return 1;
    bootstrap::register_worker_supervisor(app);
    bootstrap::register_broker_drivers(app);
    serve_program_exit(app, headless);
    // The settings the program would start with; a file that cannot be read leaves the defaults.
    (void)app.state().get<services::general_services::SettingsService>().load_from_repo();
    bootstrap::start_worker_event_listeners(app);
    const auto handler = api::register_commands(app);
    headless.serve(std::cin, handler);
    headless.wait_for_answers();
    // The listeners and any other task still waiting end while what they use stands.
    app::end_async_runtime();
    return 0;
}
