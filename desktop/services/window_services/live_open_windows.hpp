#pragma once
// The open windows as the window layer shows them now, each with its place in the window
// order: what a workspace saves of its windows.

#include "desktop/app/window_host.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"

namespace vozira_kelvo::services::window_services {

class LiveOpenWindows final : public OpenWindows {
public:
    LiveOpenWindows(const app::WindowHost& windows, state::WindowOrderState& order) : windows_(windows), order_(order) {}

    Result<std::vector<WindowFile>, ApiError> records() override;
    std::vector<std::string> labels() override { return windows_.labels(); }
    // A window without a place in the order is put on top first.
    Result<WindowFile, ApiError> record(std::string_view label) override;

private:
    const app::WindowHost& windows_;
    state::WindowOrderState& order_;
};

}  // namespace vozira_kelvo::services::window_services
