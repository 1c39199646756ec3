/*
 * Holds two sets of window labels, closes in progress and one-time close permissions, each under
 * its own mutex, so a test and its change are one step to other threads.
 */
#include "desktop/state/app_runtime.hpp"

namespace vozira_kelvo::state {

bool AppRuntime::mark_closing(std::string_view label) {
    std::lock_guard lock(closing_mutex_);
    // emplace inserts only a new label, so of two racing callers one gets false and the other
    // true.
    return !closing_.emplace(label).second;
}

void AppRuntime::unmark_closing(std::string_view label) {
    std::lock_guard lock(closing_mutex_);
    if (auto at = closing_.find(label); at != closing_.end()) closing_.erase(at);
}

bool AppRuntime::is_closing(std::string_view label) const {
    std::lock_guard lock(closing_mutex_);
    return closing_.contains(label);
}

void AppRuntime::allow_close_once(std::string_view label) {
    std::lock_guard lock(allowed_mutex_);
    allowed_closes_.emplace(label);
}

bool AppRuntime::consume_allowed_close(std::string_view label) {
    std::lock_guard lock(allowed_mutex_);
    auto at = allowed_closes_.find(label);
    if (at == allowed_closes_.end()) return false;
    allowed_closes_.erase(at);
    return true;
}

}  // namespace vozira_kelvo::state
