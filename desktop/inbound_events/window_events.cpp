/*
 * Routes each window event by its kind to the services that keep window state, looked up by type
 * in the app and told of the window by its label.
 */
#include "desktop/inbound_events/window_events.hpp"

#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/window_services/window_order_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::inbound_events {

namespace {

constexpr vozira_shared::utils::Logger window_events_log{"vozira_kelvo::window_events"};

}  // namespace

void handle_window_event(app::AppHandle& app, app::WindowEvent& event) {
    using Kind = app::WindowEvent::Kind;
    using services::window_services::WindowManager;
    using services::window_services::WindowOrderManager;
    switch (event.kind) {
        case Kind::close_requested:
            window_events_log.info("[event] ❌ close requested: " + event.label);
            // Passes on the event itself, not just the label, so the manager can act on it.
            app.state().get<WindowManager>().on_close_requested(event);
            break;
        case Kind::destroyed:
            window_events_log.info("[event] 🧹 destroyed: " + event.label);
            // Drops the closing mark kept under this label, so that it does not outlive the
            // window.
            app.state().get<state::AppRuntime>().unmark_closing(event.label);
            app.state().get<WindowOrderManager>().unregister(event.label);
            break;
        case Kind::focused:
            // Only gaining focus counts; the loss of it changes nothing.
            if (event.focused) app.state().get<WindowOrderManager>().handle_focus_event(event.label);
            break;
    }
}

}  // namespace vozira_kelvo::inbound_events
