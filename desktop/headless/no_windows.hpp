#pragma once
// The window facility of a program run without windows (vk-cmdhost, tests of the
// services): no window is ever open and none can be made; window steps run at once.

#include "desktop/app/window_host.hpp"

namespace vozira_kelvo::shell {

class NoWindows final : public app::WindowHost {
public:
    app::WindowOutcome create_window(const app::NewWindow&) override { return std::string(unavailable); }
    void prepare_window(const app::NewWindow&) override {}
    std::optional<app::Monitor> current_monitor(std::string_view) override { return std::nullopt; }
    app::WindowOutcome set_position(std::string_view, double, double) override { return std::string(unavailable); }
    app::WindowOutcome set_size(std::string_view, double, double) override { return std::string(unavailable); }
    app::WindowOutcome change_window(std::string_view, app::WindowChange) override { return std::string(unavailable); }
    bool has_window(std::string_view) const override { return false; }
    vozira_shared::Result<bool, std::string> is_visible(std::string_view) const override {
        return std::string(unavailable);
    }
    std::optional<app::WindowSnapshot> snapshot(std::string_view) const override { return std::nullopt; }
    std::vector<std::string> labels() const override { return {}; }
    app::WindowOutcome request_close(std::string_view) override { return std::string(unavailable); }
    void prepare_windows() override {}
    void post_window_step(std::function<void()> step) override { step(); }

private:
    static constexpr std::string_view unavailable = "this program runs without windows";
};

}  // namespace vozira_kelvo::shell
