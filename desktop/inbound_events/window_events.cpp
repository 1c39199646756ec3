#include "desktop/inbound_events/window_events.hpp"

#include "desktop/state/app_runtime.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::inbound_events {

namespace {

constexpr vozira_shared::utils::Logger window_events_log{"vozira_kelvo::window_events"};

}  // namespace

// The window services (close interception and graceful shutdown, window order and focus
// queue) take these events over once they exist; until then a close always proceeds.
void handle_window_event(app::AppHandle& app, app::WindowEvent& event) {
    using Kind = app::WindowEvent::Kind;
    switch (event.kind) {
        case Kind::close_requested:
            window_events_log.info("[event] ❌ close requested: " + event.label);
            break;
        case Kind::destroyed:
            window_events_log.info("[event] 🧹 destroyed: " + event.label);
            app.state().get<state::AppRuntime>().unmark_closing(event.label);
            break;
        case Kind::focused:
            if (event.focused) window_events_log.info("[event] 🎯 focused: " + event.label);
            break;
    }
}

}  // namespace vozira_kelvo::inbound_events
