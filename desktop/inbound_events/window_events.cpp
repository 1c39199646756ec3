#include "desktop/inbound_events/window_events.hpp"

#include "desktop/state/app_runtime.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::inbound_events {

namespace {

constexpr std::string_view log_target = "vozira_kelvo::window_events";

void info(const std::string& text) { vozira_shared::utils::log(vozira_shared::utils::LogLevel::info, log_target, text); }

}  // namespace

// The window services (close interception and graceful shutdown, window order and focus
// queue) take these events over once they exist; until then a close always proceeds.
void handle_window_event(app::AppHandle& app, app::WindowEvent& event) {
    using Kind = app::WindowEvent::Kind;
    switch (event.kind) {
        case Kind::close_requested:
            info("[event] ❌ close requested: " + event.label);
            break;
        case Kind::destroyed:
            info("[event] 🧹 destroyed: " + event.label);
            app.state().get<state::AppRuntime>().unmark_closing(event.label);
            break;
        case Kind::focused:
            if (event.focused) info("[event] 🎯 focused: " + event.label);
            break;
    }
}

}  // namespace vozira_kelvo::inbound_events
