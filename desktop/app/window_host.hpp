#pragma once
// The window facility of the desktop shell, as the program's services see it. Windows live
// on the window thread (the main thread): every call but the two marked otherwise is made
// there; other threads hand their window work over with post_window_step.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::app {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Creates the window `label`, hidden, showing the app page at `page_path`. The window
    // is shown when its page has loaded. An existing window of that label is kept as it is.
    virtual vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> open_window(std::string_view label,
                                                                                          std::string_view page_path) = 0;

    // Starts getting ready, in the background, what the first window needs, so that opening
    // it later waits less; opening a window does not depend on this call. Callable from any
    // thread, before the first window is opened.
    virtual void prepare_windows() = 0;

    // Shows the window `label` after `delay`, should its page not have done so by then.
    virtual void schedule_reveal_fallback(std::string_view label, std::chrono::milliseconds delay) = 0;

    // Runs `step` on the window thread, after the steps posted before it. Callable from any
    // thread.
    virtual void post_window_step(std::function<void()> step) = 0;
};

}  // namespace vozira_kelvo::app
