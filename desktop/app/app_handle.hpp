#pragma once
// What the running desktop shell offers the program's services: the program's folders,
// the state registry and the windows. Tests build one without any window system.

#include <filesystem>
#include <optional>

#include "desktop/app/page_channel.hpp"
#include "desktop/app/state_registry.hpp"
#include "desktop/app/window_host.hpp"

namespace vozira_kelvo::app {

// Overrides the resource folder (the executable's folder otherwise): for tests and packaging.
inline constexpr const char* resource_dir_variable = "VOZIRA_KELVO_RESOURCE_DIR";

// The program's folder name under the user's XDG data and configuration folders.
inline constexpr const char* app_identifier = "com.vozira.kelvo.zelk";

// Each folder is absent when the platform cannot give it.
struct AppPaths {
    std::optional<std::filesystem::path> executable;    // the running program's file
    std::optional<std::filesystem::path> resource_dir;  // manifests under config/modes, the NATS server under bin
    std::optional<std::filesystem::path> app_data_dir;  // the per-user data folder
    std::optional<std::filesystem::path> app_config_dir;  // the per-user configuration folder: the state files

    // The running program's folders: /proc/self/exe, the resource override or the
    // executable's folder, and GLib's user data and configuration folders (which honour
    // XDG_DATA_HOME and XDG_CONFIG_HOME).
    static AppPaths of_this_process();
};

class AppHandle {
public:
    explicit AppHandle(AppPaths paths, WindowHost* windows = nullptr, PageEvents* events = nullptr)
        : paths_(std::move(paths)), windows_(windows), events_(events) {}

    const AppPaths& paths() const noexcept { return paths_; }
    StateRegistry& state() noexcept { return state_; }
    const StateRegistry& state() const noexcept { return state_; }
    // The windows of the running shell; only a handle built by the shell has them.
    WindowHost& windows() const;
    bool has_windows() const noexcept { return windows_ != nullptr; }
    // The pages' event delivery of the running shell; only a handle built by a shell has it.
    PageEvents& events() const;

private:
    AppPaths paths_;
    StateRegistry state_;
    WindowHost* windows_;
    PageEvents* events_;
};

}  // namespace vozira_kelvo::app
