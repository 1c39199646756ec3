/*
 * Opens windows hidden, places them and enters them in the order state, then shows each when
 * asked, normally not before the windows below it. A stored record or a bare label becomes one
 * Opening that drives the native calls; a page's request becomes a record first. Showing compares
 * the order state with what the host reports visible and parks a window that is too early in the
 * pending list, from which a later reveal releases it. Closing the main window takes two passes:
 * the first request is held back and starts the shutdown handler, the second carries a one-time
 * allowance and goes through.
 */
#include "desktop/services/window_services/window_manager.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "desktop/app/window_steps.hpp"
#include "desktop/services/window_services/window_bootstrap.hpp"
#include "desktop/services/window_services/window_log.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::window_services {

namespace json = vozira_shared::json;
using infra::persistence::dtos::WindowFile;

namespace {

constexpr double default_width = 1200;
constexpr double default_height = 800;
constexpr double smallest_stored_size = 200;
constexpr double lowest_stored_position = -10000;

// How a window opens: what it shows, where and how large, and where it stacks.
struct Opening {
    std::string label;
    std::string title;
    std::string route;
    bool maximized = false;
    bool always_on_top = false;
    // 0 asks for the top of the stack; any other value is registered as it stands.
    std::uint32_t z_index = 1;
    // Logical units: a monitor's pixels are divided by its scale before they are compared with
    // these.
    double width = default_width;
    double height = default_height;
    std::optional<std::pair<double, double>> position;  // none: centred
};

// Infinity would pass the lower bound alone, so finiteness is tested too. With a fallback of 1200,
// a stored 200 is kept and 199 becomes 1200.
double stored_size(std::optional<double> size, double fallback) {
    return size && std::isfinite(*size) && *size >= smallest_stored_size ? *size : fallback;
}

// The bound is exclusive: -10000 itself counts as no coordinate.
bool usable_coordinate(std::optional<double> c) { return c && std::isfinite(*c) && *c > lowest_stored_position; }

// A bad stored route does not stop the window from opening; it is logged and replaced. A page's
// request with such a route is refused earlier, in open_window_from_request.
std::string checked_route(std::optional<std::string> route, const std::string& label) {
    if (!route) return std::string(default_route);
    if (is_app_route(*route)) return std::move(*route);
    window_log.warn("[WindowAPI] ⚠️ Window '" + label + "' has route '" + *route + "', which is no app route; opening " +
                    std::string(default_route) + " instead");
    return std::string(default_route);
}

Opening opening_of(const WindowFile& record) {
    Opening o;
    o.label = record.label;
    o.title = record.title.value_or(record.label);
    o.route = checked_route(record.url, record.label);
    o.maximized = record.is_maximized;
    o.always_on_top = record.always_on_top;
    o.z_index = record.z_index;
    // The record of a minimised window keeps its title, route, flags and stacking index, but its
    // size and position are not read: it opens at 1200 x 800 without a position.
    if (record.is_minimized) return o;
    o.width = stored_size(record.width, default_width);
    o.height = stored_size(record.height, default_height);
    // One unusable coordinate drops both, so a window is never placed by half a position.
    if (usable_coordinate(record.x) && usable_coordinate(record.y)) o.position.emplace(*record.x, *record.y);
    return o;
}

Opening opening_of(const std::string& label, std::optional<std::string> route) {
    Opening o;
    o.label = label;
    o.title = label;
    o.route = checked_route(std::move(route), label);
    o.maximized = label == main_label;
    return o;
}

// A stored window wholly off its monitor (one since unplugged) comes back onto it; a stored
// size larger than the monitor shrinks to it.
void fit_to_monitor(Opening& o, const app::Monitor& m) {
    // 2880 px at scale 2 are 1440 logical units.
    const double width = m.width_px / m.scale;
    const double height = m.height_px / m.scale;
    // The size must shrink before the clamps below: std::clamp needs a lower bound that is not
    // above the upper one, and a window wider than the monitor would turn them round.
    o.width = std::min(o.width, width);
    o.height = std::min(o.height, height);
    if (!o.position) return;
    auto& [x, y] = *o.position;
    // A window that still overlaps the monitor, however little, keeps its position. On a monitor
    // from 0 to 1440, a window 1200 wide at x = 1500 is off, and the clamp to 0..240 puts it at
    // 240.
    const bool off = x + o.width <= m.x || x >= m.x + width || y + o.height <= m.y || y >= m.y + height;
    if (!off) return;
    x = std::clamp(x, m.x, m.x + width - o.width);
    y = std::clamp(y, m.y, m.y + height - o.height);
}

std::string text_of(bool flag) { return flag ? "true" : "false"; }

// The pages' body colour in the settings' theme, which a new window shows until its page paints.
std::string page_background(const json::JsonValue& settings) {
    // Settings that are no object, a missing theme and a theme that is no string all end in the
    // light colour.
    const auto* object = settings.get_if<json::JsonObject>();
    const auto* theme = object ? object->find("theme") : nullptr;
    const auto* name = theme ? theme->get_if<std::string>() : nullptr;
    return name && *name == "dark" ? "#101014" : "#ffffff";
}

ApiError shell_failure(const std::string& detail) { return vozira_shared::error::into_api_error("WN0003", detail); }

}  // namespace

// The references and the default close handler's `this` are kept, so the services must outlive the
// manager, and the manager must stay where it is while timers or handlers can still call it.
WindowManager::WindowManager(app::WindowHost& windows, state::WindowOrderState& order,
                             WindowOrderManager& order_manager, const state::WorkspaceState& active,
                             state::AppRuntime& runtime, const general_services::SettingsService& settings,
                             app::DelayedTasks& later)
    : windows_(windows),
      order_(order),
      order_manager_(order_manager),
      active_(active),
      runtime_(runtime),
      settings_(settings),
      later_(later),
      main_window_close_([this](const std::string& label, bool) { close_main_window(label); }) {}

WindowManager::Done WindowManager::open_window(std::optional<WindowFile> record, const std::string& label,
                                               std::optional<std::string> route,
                                               std::optional<wdm::WindowContext> context) {
    const std::string& wanted = record ? record->label : label;
    // An open window counts as success: its geometry, its place in the order and its page stay as
    // they are, and `context` is dropped.
    if (windows_.has_window(wanted)) return std::monostate{};
    auto o = record ? opening_of(*record) : opening_of(label, std::move(route));

    // One payload feeds both the script and the background, so the theme the page reads matches
    // the colour shown before it paints.
    const auto settings = settings_.app_settings_payload();
    const auto script = page_bootstrap_script(json::write_text(settings), context);
    // A prepared window of the same label, route and background is taken over here.
    if (auto created = windows_.create_window({o.label, o.route, o.title, script, page_background(settings)});
        !created) {
        auto error = ApiError::from_code("WN0001").with_var("detail", created.error()).with_var("window_id", o.label);
        error.log();
        return error;
    }
    // The monitor is looked up through the window's label, so this has to follow the creation.
    const auto monitor = windows_.current_monitor(o.label);
    if (record && monitor) fit_to_monitor(o, *monitor);
    // From here on the window exists, so the results of the geometry calls are discarded: a window
    // in the wrong place still counts as opened.
    if (o.position) {
        (void)windows_.set_position(o.label, o.position->first, o.position->second);
    } else if (monitor) {
        (void)windows_.set_position(o.label, (monitor->width_px / monitor->scale - o.width) / 2,
                                    (monitor->height_px / monitor->scale - o.height) / 2);
    }
    (void)windows_.set_size(o.label, o.width, o.height);
    (void)windows_.change_window(o.label, o.maximized ? app::WindowChange::maximize : app::WindowChange::unmaximize);

    // Registering comes after the creation, so a failed creation leaves no entry that other
    // windows would wait for. The returned index differs from o.z_index when that was 0.
    const auto z = order_manager_.register_window_order_state(o.label, o.z_index, o.always_on_top);
    window_log.info("[WindowAPI] ✅ Window '" + o.label + "' opened (maximized=" + text_of(o.maximized) +
                    ", z_index=" + std::to_string(z) + ")");
    return std::monostate{};
}

// Turns the request into a record, so it passes through the same size, position and monitor checks
// as a stored window. If the label is already open, the answer is still success and the new
// context goes unused.
Result<wdm::OpenWindowResponse, ApiError> WindowManager::open_window_from_request(wdm::OpenWindowRequest request) {
    if (request.url && !is_app_route(*request.url)) {
        auto error = ApiError::from_code("WN0001")
                         .with_var("window_id", request.label)
                         .with_msg("Window route '" + *request.url + "' is not an app route");
        error.log();
        return error;
    }
    WindowFile record;
    record.label = request.label;
    record.title = request.title.value_or(request.label);
    record.url = request.url.value_or(std::string(default_route));
    record.x = request.x;
    record.y = request.y;
    record.width = request.width.value_or(default_width);
    record.height = request.height.value_or(default_height);
    record.is_maximized = request.is_maximized.value_or(false);
    record.is_minimized = request.is_minimized.value_or(false);
    record.always_on_top = false;
    // open_window passes 0 on to register_window_order_state, which picks the index itself.
    record.z_index = 0;  // on top

    wdm::WindowContext context;
    context.label = request.label;
    context.workspace_id = active_.get().id;
    if (request.dockview_layouts) {
        json::JsonObject layouts;
        for (auto& [key, layout] : *request.dockview_layouts) layouts.insert_or_assign(key, std::move(layout));
        context.dockview_layouts = json::JsonValue(std::move(layouts));
    }
    if (request.dockview_panels) context.dockview_panels = json::write_value(*request.dockview_panels);
    context.panel_state_map = std::move(request.panel_state_map);
    context.parent_window = std::move(request.parent_window);

    // The route argument stays empty because the record's url already holds it.
    if (auto opened = open_window(std::move(record), request.label, std::nullopt, std::move(context)); !opened)
        return std::move(opened).error();
    return wdm::OpenWindowResponse{request.label};
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle by the time the step runs on the window thread.
boost::asio::awaitable<WindowManager::Done> WindowManager::open_window_from_task(
    std::optional<WindowFile> record, std::string label, std::optional<std::string> route,
    std::optional<wdm::WindowContext> context) {
    // A named step: g++ 12 destroys a temporary lambda with owning captures twice when it
    // is an argument inside a co_await expression.
    const auto step = [this, record, label, route, context] { return open_window(record, label, route, context); };
    co_return co_await app::on_window_thread(windows_, step);
}

boost::asio::awaitable<Result<wdm::OpenWindowResponse, ApiError>> WindowManager::open_window_command(
    wdm::OpenWindowRequest request) {
    const auto step = [this, request] { return open_window_from_request(request); };
    auto opened = co_await app::on_window_thread(windows_, step);
    // The fallback is armed only after a successful opening. It is armed for an already open
    // window too, where it does nothing if that window is visible when the delay ends.
    if (opened) schedule_frontend_ready_fallback(opened->label, open_command_reveal_fallback);
    co_return opened;
}

// A visibility query that fails counts as hidden.
std::vector<state::WindowDM> WindowManager::visible_entries(const std::vector<state::WindowDM>& entries) const {
    std::vector<state::WindowDM> visible;
    for (const auto& entry : entries) {
        const auto shown = windows_.is_visible(entry.label);
        if (shown && *shown) visible.push_back(entry);
    }
    return visible;
}

namespace {

// The lowest index not yet reached by the visible windows: 1 with none visible, 6 with 1, 2 and 5
// visible.
std::uint32_t next_after(const std::vector<state::WindowDM>& visible) {
    std::uint32_t largest = 0;
    for (const auto& entry : visible) largest = std::max(largest, entry.z_index);
    return visible.empty() ? 1 : largest + 1;
}

}  // namespace

// With a=1, b=2 and c=3 all hidden, c asks first and waits, then b waits too. When a asks, next is
// 1, so a is revealed, and release_pending then shows b and c in that order.
WindowManager::Done WindowManager::show_window_by_label(const std::string& label) {
    // A window closed since it was ordered no longer counts, so it cannot hold back the
    // windows above it.
    auto entries = order_.ordered_entries();
    // Only this local copy is pruned; the order state keeps its entries.
    std::erase_if(entries, [&](const state::WindowDM& e) { return !windows_.has_window(e.label); });
    const auto own = std::ranges::find(entries, label, &state::WindowDM::label);
    if (own == entries.end()) {
        window_order_log.warn("[WindowOrder] ⚠️ ‘" + label + "’ not found in order state");
        return std::monostate{};
    }
    const auto z = own->z_index;
    const auto visible = visible_entries(entries);
    const auto next = next_after(visible);
    // These counts are taken before the reveal and handed on, so the later steps add 1 for the
    // window being shown.
    const auto total = entries.size();
    const auto pending = order_.pending_entries().size();

    if (std::ranges::find(visible, label, &state::WindowDM::label) != visible.end()) {
        // A window shown by other means may still be queued, and its leftover entry would distort
        // the pending count of later calls.
        order_.remove_pending_by_label(label);
        window_order_log.debug("[WindowOrder] '" + label + "' (z=" + std::to_string(z) + ") already visible — skipping");
        return std::monostate{};
    }
    // Waiting needs two things: a gap below this window, and at least one window that is neither
    // visible, pending nor this one. Gaps in the stored indices alone do not block: a single
    // window with index 5 has next = 1, but total is 1, not above 0 + 0 + 1, so it is shown.
    if (next < z && total > pending + visible.size() + 1) {
        order_.upsert_pending(*own);
        window_order_log.debug("[WindowOrder] '" + label + "' (z=" + std::to_string(z) + ") pending — waiting for z=" +
                               std::to_string(next));
        return std::monostate{};
    }
    // If this reveal fails, the pending windows stay queued.
    if (auto shown = reveal(label, z, total, visible.size(), pending); !shown) return shown;
    return release_pending(total, visible.size(), pending);
}

WindowManager::Done WindowManager::reveal(const std::string& label, std::uint32_t z_index, std::size_t total,
                                          std::size_t visible, std::size_t pending) {
    // Taken off the queue before the native calls, so release_pending does not meet this window
    // again.
    order_.remove_pending_by_label(label);
    if (!windows_.has_window(label)) return std::monostate{};
    (void)windows_.change_window(label, app::WindowChange::unminimize);
    // Only a failed show is reported; the result of restoring from minimised is ignored.
    if (auto shown = windows_.change_window(label, app::WindowChange::show); !shown) return shell_failure(shown.error());
    window_order_log.info("[WindowOrder] 🪟 '" + label + "' shown (z=" + std::to_string(z_index) + ") [visible=" +
                          std::to_string(visible + 1) + "/" + std::to_string(total) +
                          ", pending=" + std::to_string(pending) + "]");
    if (label == login_label) prepare_main_window();
    return std::monostate{};
}

// Label, route and background have to match what open_window later asks for, or the prepared
// window is not taken over. The bootstrap is null, as in an opening without context.
void WindowManager::prepare_main_window() {
    const auto settings = settings_.app_settings_payload();
    const std::string main(main_label);
    windows_.prepare_window({main, std::string(default_route), main,
                             page_bootstrap_script(json::write_text(settings), std::nullopt), page_background(settings)});
}

// Works on a copy of the queue, lowest index first, and shows what may follow the window just
// revealed. The three counts date from before that reveal.
WindowManager::Done WindowManager::release_pending(std::size_t total, std::size_t visible, std::size_t pending) {
    auto waiting = order_.pending_entries();
    if (waiting.empty()) return std::monostate{};
    std::ranges::stable_sort(waiting, {}, &state::WindowDM::z_index);
    // Read afresh, so the window just revealed is included.
    auto next = next_after(visible_entries(order_.ordered_entries()));
    // True when every ordered window is visible, waiting or the one just revealed. Nothing is left
    // to wait for then, and gaps between indices are ignored.
    const bool all_known = total <= pending + visible + 1;
    std::set<std::string, std::less<>> shown_now;
    for (const auto& q : waiting) {
        if (shown_now.contains(q.label)) continue;
        // While some window has yet to ask, only an unbroken run is released: with next = 3 and 3,
        // 4 and 6 waiting, 3 and 4 are shown and 6 stays.
        if (!all_known && q.z_index != next) continue;
        if (!windows_.has_window(q.label)) continue;
        if (const auto seen = windows_.is_visible(q.label); seen && *seen) continue;
        // A failure ends the loop; windows shown before it stay shown, and the rest stay queued.
        if (auto shown = windows_.change_window(q.label, app::WindowChange::show); !shown)
            return shell_failure(shown.error());
        order_.remove_pending_by_z_index(q.z_index);
        shown_now.insert(q.label);
        next = q.z_index + 1;
    }
    return std::monostate{};
}

// Runs in two hops: the timer fires first, then the step is posted to the window thread, where
// windows may be touched. The label is captured by value because the caller's string may be gone
// by then.
void WindowManager::schedule_frontend_ready_fallback(const std::string& label, std::chrono::milliseconds delay) {
    later_.after(delay, [this, label] {
        windows_.post_window_step([this, label] {
            // Checked in the posted step and not when the timer is set, as the window may have
            // closed or been shown in between.
            if (!windows_.has_window(label)) return;
            if (const auto seen = windows_.is_visible(label); seen && *seen) return;
            // Success can also mean that the window now waits in the pending list for those below
            // it.
            if (auto shown = show_window_by_label(label); shown)
                window_log.warn("[WindowAPI] frontend-ready fallback showed hidden window '" + label + "'");
            else
                window_log.warn("[WindowAPI] frontend-ready fallback failed for '" + label +
                                "': " + json::debug_text(shown.error()));
        });
    });
}

// Leaving `event.prevent_close` alone lets the close go ahead; only the main window's branch sets
// it.
void WindowManager::on_close_requested(app::WindowEvent& event) {
    if (event.kind != app::WindowEvent::Kind::close_requested) return;
    const std::string label = event.label;
    const bool logout = runtime_.logout_requested.load(std::memory_order_acquire);
    // Reading the allowance uses it up, so it covers one request only. It is taken before any
    // branch returns, whichever window is closing.
    const bool allowed = runtime_.consume_allowed_close(label);
    const bool closing = runtime_.is_closing(label);

    if (label == login_label) return persist_settings_after_login_close();
    // The main window is left out of the logout shortcut, so a logout still takes it through the
    // shutdown handler. Closes let through here do not start the closed-window work.
    if (allowed || (label != main_label && logout)) {
        runtime_.unmark_closing(label);
        window_log.info("[WindowAPI] Allowing programmatic close for '" + label + "' after graceful shutdown");
        return;
    }
    if (label == main_label) {
        if (logout) window_log.info("[WindowAPI] Logout closing main window — running graceful shutdown");
        event.prevent_close = true;
        // `closing` was read before the mark is set below, so the first request starts the
        // shutdown and repeats are held back without starting a second one.
        if (closing) {
            window_log.info("[WindowAPI] Ignored duplicate close request for '" + label +
                            "' while graceful shutdown is running");
            return;
        }
        runtime_.mark_closing(label);
        window_log.info("[WindowAPI] 🧩 Begin graceful shutdown sequence");
        // Handed to a timer so that the event handler returns first. The handler is looked up when
        // the timer fires, while `logout` keeps its value from the request.
        later_.after(std::chrono::milliseconds(0), [this, label, logout] { main_window_close_(label, logout); });
        return;
    }
    // Each task gets its own copy of the work and the label, so it depends on neither the event
    // nor the list.
    for (const auto& work : closed_window_work_) later_.after(std::chrono::milliseconds(0), [work, label] { work(label); });
}

WindowManager::Done WindowManager::close_window(const std::string& label) {
    if (!windows_.has_window(label)) return std::monostate{};
    // Granted before the request is sent, because on_close_requested consumes it on arrival;
    // without it, the main window's close would be held back again.
    runtime_.allow_close_once(label);
    if (auto asked = windows_.request_close(label); !asked) return shell_failure(asked.error());
    return std::monostate{};
}

void WindowManager::close_main_window(const std::string& label) {
    // The mark goes first: if the close fails, a later request can start over instead of being
    // dropped as a duplicate.
    runtime_.unmark_closing(label);
    if (auto closed = close_window(label); !closed)
        window_log.error("[WindowAPI] Failed to close '" + label + "': " + json::debug_text(closed.error()));
}

// The login window closes without waiting for the save, so a failed save is only logged.
void WindowManager::persist_settings_after_login_close() {
    later_.after(std::chrono::milliseconds(0), [this] {
        if (auto saved = settings_.persist_to_repo(); saved)
            window_log.info("✅ SettingsState persisted after login close");
        else
            window_log.error("❌ Failed to persist SettingsState after login close: " + json::debug_text(saved.error()));
    });
}

}  // namespace vozira_kelvo::services::window_services
