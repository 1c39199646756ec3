#pragma once
// WindowManager: opens the program's windows, hidden, with their page bootstrap and their
// place in the stacking order; reveals each once its page asks, in ascending stacking order
// (a window waits while windows below it are still hidden), with a fallback for pages that
// never ask; and decides what every close request of a window does.
//
// Opening and revealing touch the native windows and run on the window thread; a task
// elsewhere gets there with app::on_window_thread. Close requests arrive there too.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/app/run_events.hpp"
#include "desktop/app/window_host.hpp"
#include "desktop/domain/workspace_dm/window_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/window_services/window_order_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::window_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace wdm = domain::workspace_dm;

inline constexpr std::string_view login_label = "login";
inline constexpr std::string_view main_label = "main";
// How long a page has to reveal its own window before the fallback does.
inline constexpr std::chrono::milliseconds startup_reveal_fallback{3000};
inline constexpr std::chrono::milliseconds open_command_reveal_fallback{5000};

class WindowManager {
public:
    using Done = Result<std::monostate, ApiError>;
    // Work a close starts for one window label, left running on its own.
    using CloseWork = std::function<void(const std::string& label)>;
    // What closing the main window starts instead of closing it: given the label and
    // whether a logout asked, it closes the window itself once done.
    using MainWindowClose = std::function<void(const std::string& label, bool logout)>;

    WindowManager(app::WindowHost& windows, state::WindowOrderState& order, WindowOrderManager& order_manager,
                  const state::WorkspaceState& active, state::AppRuntime& runtime,
                  const general_services::SettingsService& settings, app::DelayedTasks& later);

    // Creates the window unless one of that label exists (then nothing changes). With a
    // stored record, its label, title, route, geometry and stacking index are used; without
    // one, `label` and `route` (default "/main"), 1200 x 800 centred, maximised only for
    // "main", stacking index 1. `context` becomes the page's bootstrap record.
    Done open_window(std::optional<infra::persistence::dtos::WindowFile> record, const std::string& label,
                     std::optional<std::string> route, std::optional<wdm::WindowContext> context);
    // A page's request: the window goes on top, its bootstrap names the active workspace.
    Result<wdm::OpenWindowResponse, ApiError> open_window_from_request(wdm::OpenWindowRequest request);
    // The same two from a task off the window thread: the opening runs there.
    boost::asio::awaitable<Done> open_window_from_task(std::optional<infra::persistence::dtos::WindowFile> record,
                                                       std::string label, std::optional<std::string> route,
                                                       std::optional<wdm::WindowContext> context);
    // The pages' "open_window": the request's opening, then the reveal fallback.
    boost::asio::awaitable<Result<wdm::OpenWindowResponse, ApiError>> open_window_command(
        wdm::OpenWindowRequest request);
    // Shows the window unless windows below it are still hidden; it then waits and is shown
    // by the reveal that completes the windows below it. Once the login window shows, the
    // main window is prepared while the trader types (app::WindowHost::prepare_window).
    Done show_window_by_label(const std::string& label);
    // Reveals the window after `delay` if it is still hidden then (through the same order).
    void schedule_frontend_ready_fallback(const std::string& label, std::chrono::milliseconds delay);

    // The window hook's close request: closes at once, or holds the close back for the main
    // window, whose close starts `main_window_close`.
    void on_close_requested(app::WindowEvent& event);
    // Asks the window to close, letting that one close request through. No window: success.
    Done close_window(const std::string& label);

    // Until the graceful shutdown is set here, the main window closes at once.
    void set_main_window_close(MainWindowClose close) { main_window_close_ = std::move(close); }
    // Added work for each closed window other than "login" and "main" (market-data
    // releases, cache clean-ups), each started as a task of its own.
    void add_closed_window_work(CloseWork work) { closed_window_work_.push_back(std::move(work)); }

private:
    std::vector<state::WindowDM> visible_entries(const std::vector<state::WindowDM>& entries) const;
    Done reveal(const std::string& label, std::uint32_t z_index, std::size_t total, std::size_t visible,
                std::size_t pending);
    Done release_pending(std::size_t total, std::size_t visible, std::size_t pending);
    void persist_settings_after_login_close();
    // The main window as a sign-in without stored windows opens it, its page held.
    void prepare_main_window();
    // Without a graceful shutdown: the main window closes straight away.
    void close_main_window(const std::string& label);

    app::WindowHost& windows_;
    state::WindowOrderState& order_;
    WindowOrderManager& order_manager_;
    const state::WorkspaceState& active_;
    state::AppRuntime& runtime_;
    const general_services::SettingsService& settings_;
    app::DelayedTasks& later_;
    MainWindowClose main_window_close_;
    std::vector<CloseWork> closed_window_work_;
};

}  // namespace vozira_kelvo::services::window_services
