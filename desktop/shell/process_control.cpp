#include "desktop/shell/process_control.hpp"

#include <gio/gio.h>
#include <spawn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/shell/shell_log.hpp"

extern char** environ;

namespace vozira_kelvo::shell {

namespace {

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::string> arguments;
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

void start_new_instance() {
    auto arguments = own_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The program's file by name, not "/proc/self/exe": the new process is known by its name.
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    pid_t pid = 0;
    if (const int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ))
        shell_log.error("[Process] relaunch failed: " + std::string(std::strerror(failed)));
    posix_spawnattr_destroy(&attributes);
}

}  // namespace vozira_kelvo::shell
