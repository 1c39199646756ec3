/*
 * Hands addresses to the desktop's default handler and starts a successor of this program. The
 * successor's arguments are read back from the kernel's record of this process, so no other code
 * has to keep them. A launch or spawn that fails is written to the shell's log and not reported to
 * the caller.
 */
#include "desktop/shell/process_control.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/shell/shell_log.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/process/spawn.hpp"

namespace vozira_kelvo::shell {

namespace {

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::string> arguments;
    // Each argument ends with a NUL: "app", NUL, "-x", NUL gives "app" and "-x", and an empty
    // argument is kept. A last one without its NUL runs to the end of the text; the break is
    // needed there, since npos + 1 would wrap to 0 and start over.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\0', at);
        arguments.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return arguments;
}

}  // namespace

void open_with_system(std::string_view url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
        shell_log.warn(std::string("[Opener] cannot open the address: ") + error->message);
        g_error_free(error);
    }
}

void start_new_instance(const std::filesystem::path& program) {
    auto arguments = own_arguments();
    if (arguments.empty()) return;
    // The first entry is the name this instance was called by; `program` takes its place.
    arguments.erase(arguments.begin());
    namespace process = vozira_shared::process;
    // Its own session, and no tie to this instance, which ends right after.
    auto child = process::spawn({.program = program.string(),
                                 .arguments = std::move(arguments),
                                 .environment = process::current_environment({vozira_shared::nats::token_variable}),
                                 .input = process::StreamRoute::inherit(),
                                 .output = process::StreamRoute::inherit(),
                                 .error = process::StreamRoute::inherit(),
                                 .die_with_parent = false,
                                 .new_session = true});
    if (!child)
        shell_log.error("[Process] relaunch failed: " + child.error());
}

}  // namespace vozira_kelvo::shell
