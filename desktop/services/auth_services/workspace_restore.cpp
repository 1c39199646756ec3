/*
 * Rebuilds the trader's last workspace after a sign-in. The stored workspace, dock layouts, shell
 * layouts and panel snapshots are read first and put into their managers' caches; the same data,
 * kept together in one restore value, then yields a bootstrap context for each stored window.
 * Windows are opened one after another, and the login window closes last. An error at any step
 * ends the sequence and goes back to the caller.
 */
#include "desktop/services/auth_services/workspace_restore.hpp"

#include "desktop/services/auth_services/post_login.hpp"
#include "desktop/domain/workspace_dm/panel_state_dtos.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/workspace_state/workspace_meta_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using window_services::WindowManager;

namespace {

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

// The entry of `label` in a per-window map, as a JSON value, or none.
template <class Entry, class Value>
std::optional<json::JsonValue> entry_value(const std::map<std::string, Entry>& entries, const std::string& label,
                                           Value value_of) {
    // The map is const, so the lookup uses find. A label without an entry gives no value at all,
    // which leaves the context's field unset instead of holding a JSON null.
    const auto found = entries.find(label);
    if (found == entries.end()) return std::nullopt;
    return json::write_value(value_of(found->second));
}

}  // namespace

// The reads come before the dock and shell caches are filled, so a failed read leaves those two
// caches as they were. The panel file is read last because its load fills a cache by itself.
Result<WorkspaceRestore, ApiError> hydrate_workspace_restore_caches(app::AppHandle& app, const std::string& username) {
    auto& registry = app.state();
    // The id comes from the workspace metadata state, which must therefore be loaded for this user
    // beforehand; the user name serves the log line alone. With no last active workspace the id is
    // "default".
    const auto workspace_id = registry.get<state::WorkspaceMetaState>().get_last_active().value_or("default");
    auth_log.info("[login] Active workspace for '" + username + "': '" + workspace_id + "'");
    auto workspace = registry.get<window_services::WorkspaceManager>().load_from_repo(workspace_id);
    if (!workspace) return std::move(workspace).error();
    auto& dock_layouts = registry.get<general_services::DockviewManager>();
    auto& shells = registry.get<window_services::WindowShellManager>();
    auto dock_file = dock_layouts.load_from_repo();
    if (!dock_file) return std::move(dock_file).error();
    auto shell_file = shells.load_from_repo();
    if (!shell_file) return std::move(shell_file).error();
    // Loading the panel file also puts it into the panel cache.
    auto panel_file = registry.get<general_services::PanelStateManager>().load_from_repo();
    if (!panel_file) return std::move(panel_file).error();
    // Two layers are unwrapped here: the result, already checked above, and the optional inside
    // it, which may be empty without being an error. Filling the caches must precede the moves
    // below, which take the contents away.
    if (*dock_file) dock_layouts.hydrate_cache_from_file(**dock_file);
    if (*shell_file) shells.hydrate_cache_from_file(**shell_file);
    return WorkspaceRestore{workspace_id, std::move(workspace).value(), std::move(dock_file).value(),
                            std::move(shell_file).value(), std::move(panel_file).value()};
}

domain::workspace_dm::WindowContext restored_window_bootstrap(const WorkspaceRestore& restore,
                                                              const std::string& label) {
    domain::workspace_dm::WindowContext context;
    context.label = label;
    context.workspace_id = restore.workspace.workspace_id;
    if (restore.dock_layouts)
        context.dockview_layouts = entry_value(restore.dock_layouts->dockview_layouts, label,
                                               [](const dtos::DockviewLayout& entry) { return entry.layouts; });
    if (restore.shell_layouts)
        context.window_shell_layout = entry_value(restore.shell_layouts->window_shell_layouts, label,
                                                  [](const dtos::WindowShellLayout& entry) { return entry.snapshot; });
    if (restore.panels) {
        json::JsonObject panels;
        // The snapshots of every window share one map, so those of other windows are skipped by
        // their label. The key is rebuilt from label, dockview key and panel id; if two snapshots
        // gave the same key, the later one would win.
        for (const auto& [key, snapshot] : restore.panels->panel_snapshots) {
            if (snapshot.window_label != label) continue;
            panels.insert_or_assign(general_services::panel_snapshot_key(label, snapshot.dockview_key, snapshot.panel_id),
                                    json::write_value(domain::workspace_dm::PanelSnapshotDto::from(snapshot)));
        }
        // A window without panels gets no panel map, not an empty object.
        if (!panels.empty()) context.panel_state_map = json::JsonValue(std::move(panels));
    }
    return context;
}

// Both parameters are references used after suspensions, so the caller must keep them alive until
// the coroutine has finished.
asio::awaitable<Result<std::monostate, ApiError>> finalize_post_login(app::AppHandle& app, const std::string& username) {
    const auto reveal_fallback = window_services::startup_reveal_fallback;
    // This runs before the check for windows, so a program without windows has its caches filled
    // as well, and fails on an unreadable file just the same.
    auto restore = hydrate_workspace_restore_caches(app, username);
    if (!restore) co_return std::move(restore).error();
    // A program run without windows (vk-cmdhost) has no window to restore; its trader is
    // signed in all the same, so the commands that need a user can be tried from a shell.
    if (!app.has_windows()) {
        auth_log.info("[login] No windows to restore for '" + username + "' in a program run without windows.");
        co_return std::monostate{};
    }
    auto& windows = app.state().get<WindowManager>();
    // Refers into the restore value, which lives in the coroutine's frame and so outlasts the
    // awaits in the loop.
    const auto& stored = restore->workspace.windows;
    if (!stored.empty()) {
        auth_log.info("[login] Restoring " + std::to_string(stored.size()) + " windows for '" + username + "'.");
        for (const auto& window : restored_windows_in_z_order(stored)) {
            // Arguments of a co_await are named, never temporaries: GCC 12 destroys a
            // temporary there twice.
            auto open = windows.open_window_from_task(window, window.label, window.url,
                                                      restored_window_bootstrap(*restore, window.label));
            auto opened = co_await std::move(open);
            // With three stored windows and a failure on the second, the first stays open, the
            // third is not tried, and the login window is not closed here.
            if (!opened) co_return opened;
            windows.schedule_frontend_ready_fallback(window.label, reveal_fallback);
        }
    } else {
        auth_log.info("[login] No restorable windows found for '" + username + "', creating default 'main' window.");
        const std::string main(window_services::main_label);
        // No stored window and no bootstrap context are passed, so this window opens without a
        // saved layout from here.
        auto open = windows.open_window_from_task(std::nullopt, main, "/main", std::nullopt);
        auto opened = co_await std::move(open);
        if (!opened) co_return opened;
        windows.schedule_frontend_ready_fallback(main, reveal_fallback);
    }
    // Closed last, so the trader still has the login window while the others open and when one of
    // them fails. The result of this close is the result of the whole step.
    co_return windows.close_window(std::string(window_services::login_label));
}

}  // namespace vozira_kelvo::services::auth_services
