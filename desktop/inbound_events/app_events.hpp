#pragma once
// The run-loop hook: the program's exit work when the shell reports an exit request.

#include "desktop/app/app_handle.hpp"
#include "desktop/app/run_events.hpp"

namespace vozira_kelvo::inbound_events {

// On an exit request: stops every broker worker (waiting until each has ended), then the
// greeks work queue, logging each step; never holds the exit back otherwise. Every other
// event is ignored.
void handle_run_event(app::AppHandle& app, app::RunEvent event);

}  // namespace vozira_kelvo::inbound_events
