#pragma once
// The window hook: logs the window events that matter and hands them to the window state.

#include "desktop/app/app_handle.hpp"
#include "desktop/app/run_events.hpp"

namespace vozira_kelvo::inbound_events {

void handle_window_event(app::AppHandle& app, app::WindowEvent& event);

}  // namespace vozira_kelvo::inbound_events
