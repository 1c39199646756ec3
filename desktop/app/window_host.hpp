#pragma once
// The native windows of the desktop shell, as the program's services see them: each window
// shows one app page and is known by its label. Windows live on the window thread (the
// main thread); the calls marked "any thread" may come from elsewhere, the others are made
// there, and other threads hand their window work over with post_window_step.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::app {

// The outcome of a window operation; the failure is the shell's own text.
using WindowOutcome = vozira_shared::Result<std::monostate, std::string>;

struct NewWindow {
    std::string label;
    std::string route;         // an app route: path and optional query
    std::string title;
    std::string page_globals;  // script run in the top frame before the page's own, on every load
    std::string background;    // "#rrggbb": what the window shows until its page has painted
};

// The monitor a window is on: its top-left corner in logical pixels, its size in physical
// pixels and its scale factor.
struct Monitor {
    double x = 0;
    double y = 0;
    double width_px = 0;
    double height_px = 0;
    double scale = 1;
};

// A window as it stands; position of the outer frame and size of the content, in logical pixels.
struct WindowSnapshot {
    std::string title;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    std::string route;  // the page's app route: path and query
};

enum class WindowChange { maximize, unmaximize, unminimize, show };

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Creates the window hidden, its page loading; fails when the label is taken. A window
    // prepared for the same label, route and background is taken over instead of making one
    // anew: its page begins now, with this window's page globals.
    virtual WindowOutcome create_window(const NewWindow& window) = 0;
    // Makes a window ahead of its use, so that a later create_window finds its page engine
    // process started and its page loaded: hidden, and held, its page doing nothing and
    // reaching the program in no way until it is taken over. Until then it is no open window
    // (none of the calls here sees it, it keeps the program from nothing). One is prepared at
    // a time: one prepared alike stays, another is replaced. A create_window of its label
    // that cannot take it over drops it.
    virtual void prepare_window(const NewWindow& window) = 0;
    // None when the window or its monitor is unknown.
    virtual std::optional<Monitor> current_monitor(std::string_view label) = 0;
    virtual WindowOutcome set_position(std::string_view label, double x, double y) = 0;
    virtual WindowOutcome set_size(std::string_view label, double width, double height) = 0;
    // Showing raises the window in front of the others.
    virtual WindowOutcome change_window(std::string_view label, WindowChange change) = 0;

    // Any thread: what the window thread last saw of its windows.
    virtual bool has_window(std::string_view label) const = 0;
    virtual vozira_shared::Result<bool, std::string> is_visible(std::string_view label) const = 0;
    virtual std::optional<WindowSnapshot> snapshot(std::string_view label) const = 0;
    virtual std::vector<std::string> labels() const = 0;

    // Any thread: asks the window to close, as its close button does; the close request
    // reaches the window hook later on the window thread, never inside this call.
    virtual WindowOutcome request_close(std::string_view label) = 0;

    // Any thread: starts getting ready, in the background, what the first window needs,
    // so that creating it later waits less. Called before the first window is created.
    virtual void prepare_windows() = 0;

    // Any thread: runs `step` on the window thread, after the steps posted before it.
    virtual void post_window_step(std::function<void()> step) = 0;
};

}  // namespace vozira_kelvo::app
