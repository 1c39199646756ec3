#pragma once
// The open windows as the window layer shows them now, each with its place in the window
// order (what a workspace saves of its windows), closed and opened through the window
// services.

#include "desktop/app/window_host.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"

namespace vozira_kelvo::services::window_services {

class LiveOpenWindows final : public OpenWindows {
public:
    LiveOpenWindows(app::WindowHost& windows, state::WindowOrderState& order, WindowManager& manager)
        : windows_(windows), order_(order), manager_(manager) {}

    Result<std::vector<WindowFile>, ApiError> records() override;
    std::vector<std::string> labels() override { return windows_.labels(); }
    // A window without a place in the order is put on top first.
    Result<WindowFile, ApiError> record(std::string_view label) override;
    Result<std::monostate, ApiError> request_close(std::string_view label) override;
    boost::asio::awaitable<Result<std::monostate, ApiError>> open_window(std::optional<WindowFile> record,
                                                                         std::string label,
                                                                         std::optional<std::string> route,
                                                                         std::optional<WindowContext> context) override {
        co_return co_await manager_.open_window_from_task(std::move(record), std::move(label), std::move(route),
                                                          std::move(context));
    }

private:
    app::WindowHost& windows_;
    state::WindowOrderState& order_;
    WindowManager& manager_;
};

}  // namespace vozira_kelvo::services::window_services
