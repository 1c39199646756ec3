#pragma once
// WindowOrderManager: keeps the stacking order of the windows as they open, gain focus and
// go. Focus changes are queued and applied together: one reordering a second, or at once
// when ten windows are waiting.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"

namespace vozira_kelvo::services::window_services {

inline constexpr std::chrono::milliseconds focus_debounce{1000};
// A queue of this many labels is applied at once.
inline constexpr std::size_t focus_queue_limit = 10;

class WindowOrderManager {
public:
    WindowOrderManager(state::WindowOrderState& order, app::DelayedTasks& later) : order_(order), later_(later) {}

    // Stores the window at `z_index`, or on top when it is 0; the index now held.
    std::uint32_t register_window_order_state(const std::string& label, std::uint32_t z_index, bool always_on_top);
    void handle_focus_event(const std::string& label);
    // The windows move to the top, the last one highest, each keeping its always-on-top flag.
    void bring_to_front_many(const std::vector<std::string>& labels);
    // The window is gone: its entry, its queued focus and its wait for reveal go with it, so
    // that no later reordering or reveal counts a window that no longer exists.
    void unregister(const std::string& label);

private:
    void flush_after_debounce();

    state::WindowOrderState& order_;
    app::DelayedTasks& later_;
};

}  // namespace vozira_kelvo::services::window_services
