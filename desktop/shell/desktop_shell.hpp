#pragma once
// The desktop shell over GTK 3 and the page engine (web_engine.hpp): it owns the application handle, runs the
// main loop, starts the setup hook once when the loop is ready (before any window exists)
// as a task on the asynchronous runtime, reports run-loop and window events to the
// program's hooks, and ends the loop on an exit request: the last window gone, SIGINT or
// SIGTERM, or a page's process exit or relaunch. An exit requested while the setup task
// runs waits for it. It serves the embedded pages on the app scheme and carries page calls
// to the command handler and events to the pages. Every call runs on the main thread, but
// for the two that WindowHost allows from any thread.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/app/run_events.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "desktop/shell/page_outbox.hpp"
#include "desktop/shell/web_engine.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::shell {

// What a build for tests adds to the shell, to drive its real windows from outside: pages,
// page scripts, commands and operations of its own, and an opener that records instead of
// opening. The program itself runs the shell with this empty one.
class ShellExtension {
public:
    virtual ~ShellExtension() = default;
    // The handler of application commands, given the program's.
    virtual app::CommandHandler commands(app::CommandHandler program_commands) { return program_commands; }
    // Called with the program's handle before start-up builds the services, which then keep
    // what the extension registered.
    virtual void prepare(app::AppHandle&) {}
    // Called once the shell's bridge, outbox and windows exist; they outlive the extension's use.
    virtual void install(PageBridge&, app::PageEvents&, app::WindowHost&) {}
    virtual std::optional<std::function<void(std::string_view url)>> opener() const { return std::nullopt; }
    // A page of its own for a request path of the app scheme.
    virtual std::optional<std::string> page(std::string_view) const { return std::nullopt; }
    // Adds to what every window's page gets.
    virtual void extend(PageWindow::Page&) const {}
};

struct ShellHooks {
    using SetupResult = vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>;
    std::function<boost::asio::awaitable<SetupResult>(app::AppHandle&)> setup;
    std::function<void(app::AppHandle&, app::RunEvent)> run_event;
    std::function<void(app::AppHandle&, app::WindowEvent&)> window_event;
};

class DesktopShell final : public app::WindowHost {
public:
    // Makes, over the shell's application handle, the handler of every page call of an
    // application command; the handler lives as long as the shell.
    using CommandTable = std::function<app::CommandHandler(app::AppHandle&)>;

    DesktopShell(app::AppPaths paths, AppContext context, ShellHooks hooks, CommandTable commands,
                 std::unique_ptr<ShellExtension> extension = std::make_unique<ShellExtension>());
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Runs the main loop to its end; the program's exit code.
    int run();

    // Reports the exit request, closes every window and ends the loop; later calls do nothing.
    void request_exit(int code);

    // True when a page asked for a relaunch: the caller starts the new instance once this
    // shell, and with it everything the program registered, has been released.
    bool relaunch_requested() const noexcept { return relaunch_; }

    app::WindowOutcome create_window(const app::NewWindow& window) override;
    void prepare_window(const app::NewWindow& window) override;
    std::optional<app::Monitor> current_monitor(std::string_view label) override;
    app::WindowOutcome set_position(std::string_view label, double x, double y) override;
    app::WindowOutcome set_size(std::string_view label, double width, double height) override;
    app::WindowOutcome change_window(std::string_view label, app::WindowChange change) override;
    bool has_window(std::string_view label) const override;
    vozira_shared::Result<bool, std::string> is_visible(std::string_view label) const override;
    std::optional<app::WindowSnapshot> snapshot(std::string_view label) const override;
    std::vector<std::string> labels() const override;
    app::WindowOutcome request_close(std::string_view label) override;
    void prepare_windows() override;
    void post_window_step(std::function<void()> step) override;

private:
    struct OpenWindow {
        std::uint64_t id;
        std::string key;         // its bridge's secret
        std::uint64_t load = 0;  // counts the page loads of the window
        std::unique_ptr<PageWindow> window;
    };
    // A window made ahead with its page held; no open window until create_window takes it.
    struct PreparedWindow {
        std::uint64_t id;
        std::string label;
        std::string route;
        std::string background;
        std::string key;
        bool begun = false;  // its page has been committed, so a script run now reaches it
        std::unique_ptr<PageWindow> window;

        bool serves(const app::NewWindow& wanted) const {
            return label == wanted.label && route == wanted.route && background == wanted.background;
        }
    };

    static int on_ready(void* self);
    boost::asio::awaitable<void> set_up();
    void setup_finished(std::optional<std::string> failure);
    static int on_signal(void* self);
    std::optional<PageResponse> serve(std::string_view path);
    ShellControl control();
    PageWindow::Page page_of(const app::NewWindow& window, std::string_view key, bool held = false) const;
    // The page engine, loaded and made on first use; none, with the reason in `failure`.
    WebEngine* page_engine(std::string& failure);
    PageWindow::Callbacks callbacks_of(const std::string& label);
    // The callbacks of a held window: only the start of its page counts.
    PageWindow::Callbacks held_callbacks(std::uint64_t id);
    // The prepared window when it can be `wanted`; one of that label that cannot is dropped.
    std::optional<PreparedWindow> take_prepared(const app::NewWindow& wanted);
    // The open window of that label, or none.
    PageWindow* find(std::string_view label) const;
    // The window's snapshot as other threads read it, taken again from the window.
    void refresh(const std::string& label);
    // Applies `change` to the open window `label`, then refreshes its snapshot.
    template <class Change>
    app::WindowOutcome alter(std::string_view label, Change change);
    void page_started(const std::string& label);
    void page_ended(const std::string& label, std::string_view why);
    void page_message(const std::string& label, std::string_view page_uri, std::string_view message);
    void deliver(std::uint64_t window, const std::string& script, PageOutbox::Finished finished);
    void exit_soon(int code, bool relaunch);
    void window_destroyed(const std::string& label);
    void close_all_windows();
    void report(app::WindowEvent event, bool* prevent_close = nullptr);

    AppContext context_;
    ShellHooks hooks_;
    PageOutbox outbox_;
    std::unique_ptr<ShellExtension> extension_;
    app::AppHandle app_;
    PageBridge bridge_;  // its command handler uses app_
    WebEngineLoader engine_;  // released after the windows
    std::map<std::string, OpenWindow, std::less<>> windows_;  // released before app_
    std::optional<PreparedWindow> prepared_;                   // released with the windows
    mutable std::mutex seen_mutex_;
    std::map<std::string, app::WindowSnapshot, std::less<>> seen_;  // what other threads read of windows_
    std::uint64_t next_window_id_ = 1;
    bool setting_up_ = false;
    std::optional<int> exit_after_setup_;  // the code of an exit requested while setting up
    bool exiting_ = false;
    bool relaunch_ = false;
    int exit_code_ = 0;
};

}  // namespace vozira_kelvo::shell
