#pragma once
// AppRuntime: how the window-closing flows agree on which window is being closed, which
// programmatic close goes through once, and whether the main window closes for a logout.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vozira_kelvo::state {

class AppRuntime {
public:
    // Adds the label to the closing set; true when it was there already.
    bool mark_closing(std::string_view label);
    void unmark_closing(std::string_view label);
    bool is_closing(std::string_view label) const;

    void allow_close_once(std::string_view label);
    // Removes the label's permission; true when it had one.
    bool consume_allowed_close(std::string_view label);

    // Set by logout before it closes the main window; the release store makes the
    // logout's earlier writes visible to the shutdown that tests it.
    std::atomic<bool> logout_requested{false};

private:
    mutable std::mutex closing_mutex_;
    std::set<std::string, std::less<>> closing_;
    std::mutex allowed_mutex_;
    std::set<std::string, std::less<>> allowed_closes_;
};

}  // namespace vozira_kelvo::state
