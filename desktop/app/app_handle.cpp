/*
 * Finds the process's folders, leaving absent what the platform cannot give, and hands out the
 * shell's window host and event delivery, stopping the program when the handle has none.
 */
#include "desktop/app/app_handle.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace vozira_kelvo::app {

AppPaths AppPaths::of_this_process() {
    AppPaths paths;
    std::error_code ec;
    // With an error code the read does not throw; on failure the path stays absent, and so does
    // the resource folder unless overridden.
    if (auto exe = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) paths.executable = exe;
    // An empty override counts as unset: /opt/x/bin/app then gives /opt/x/bin.
    if (const char* override_dir = std::getenv(resource_dir_variable); override_dir && *override_dir)
        paths.resource_dir = std::filesystem::path(override_dir);
    else if (paths.executable)
        paths.resource_dir = paths.executable->parent_path();
    if (const char* data = g_get_user_data_dir(); data && *data)
        paths.app_data_dir = std::filesystem::path(data) / app_identifier;
    if (const char* config = g_get_user_config_dir(); config && *config)
        paths.app_config_dir = std::filesystem::path(config) / app_identifier;
    return paths;
}

namespace {

template <class Facility>
Facility& required(Facility* facility, const char* what) {
    if (!facility) {
        std::fprintf(stderr, "no %s: this handle was built without a shell\n", what);
        std::abort();
    }
    return *facility;
}

}  // namespace

WindowHost& AppHandle::windows() const { return required(windows_, "window host"); }

PageEvents& AppHandle::events() const { return required(events_, "page event delivery"); }

}  // namespace vozira_kelvo::app
