#pragma once
// The desktop shell over GTK 3 and WebKitGTK: it owns the application handle, runs the
// main loop, calls the setup hook once when the loop is ready (before any window exists),
// reports run-loop and window events to the program's hooks, and ends the loop on an exit
// request: the last window gone, SIGINT or SIGTERM. Every call runs on the main thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/shell/app_context.hpp"
#include "desktop/shell/app_handle.hpp"
#include "desktop/shell/shell_window.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vozira_kelvo::shell {

// The app scheme: pages load from "kelvo://app/<path>".
inline constexpr const char* app_scheme = "kelvo";

enum class RunEvent { ready, exit_requested, exit };

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focused };
    Kind kind;
    std::string label;
    bool focused = false;        // focused: gained (true) or lost (false)
    bool prevent_close = false;  // close_requested: set to hold the close back
};

struct ShellHooks {
    std::function<vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>(AppHandle&)> setup;
    std::function<void(AppHandle&, RunEvent)> run_event;
    std::function<void(AppHandle&, WindowEvent&)> window_event;
};

class DesktopShell final : public WindowHost {
public:
    DesktopShell(AppPaths paths, AppContext context, ShellHooks hooks);
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Runs the main loop to its end; the program's exit code.
    int run();

    // Reports the exit request, closes every window and ends the loop; later calls do nothing.
    void request_exit(int code);

    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> open_window(std::string_view label,
                                                                                   std::string_view page_path) override;
    void schedule_reveal_fallback(std::string_view label, std::chrono::milliseconds delay) override;

private:
    static int on_ready(void* self);
    static int on_signal(void* self);
    void window_destroyed(const std::string& label);
    void close_all_windows();
    void report(WindowEvent event, bool* prevent_close = nullptr);
    WebKitWebContext* web_context();  // the one context of every window, made on first use

    AppContext context_;
    ShellHooks hooks_;
    AppHandle app_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;  // released before app_
    bool exiting_ = false;
    int exit_code_ = 0;
};

}  // namespace vozira_kelvo::shell
