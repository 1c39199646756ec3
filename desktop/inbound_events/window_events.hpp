#pragma once
// The window hook: logs the window events that matter and hands them to the window state.

#include "desktop/shell/desktop_shell.hpp"

namespace vozira_kelvo::inbound_events {

void handle_window_event(shell::AppHandle& app, shell::WindowEvent& event);

}  // namespace vozira_kelvo::inbound_events
