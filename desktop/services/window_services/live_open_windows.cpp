/*
 * Builds window records by joining each window's live geometry and route with its stacking entry,
 * and passes on close requests.
 */
#include "desktop/services/window_services/live_open_windows.hpp"

#include <algorithm>

namespace vozira_kelvo::services::window_services {

Result<std::vector<WindowFile>, ApiError> LiveOpenWindows::records() {
    std::vector<WindowFile> records;
    for (const auto& label : windows_.labels()) {
        auto window = record(label);
        // One failing window fails the whole list; no partial list is returned.
        if (!window) return std::move(window).error();
        records.push_back(std::move(window).value());
    }
    return records;
}

Result<WindowFile, ApiError> LiveOpenWindows::record(std::string_view label) {
    const auto now = windows_.snapshot(label);
    // Also reached from `records` when a window goes between the label list and its snapshot.
    if (!now) return ApiError::from_code("WN0001").with_var("window_id", std::string(label));
    WindowFile file;
    file.label = std::string(label);
    file.title = now->title;
    file.x = now->x;
    file.y = now->y;
    file.width = now->width;
    file.height = now->height;
    file.is_maximized = now->maximized;
    file.is_minimized = now->minimized;
    file.url = now->route;
    if (const auto entry = order_.entry_for(label)) {
        // The lowest z-index reported is 1: a stored 0 becomes 1, a 3 stays 3.
        file.z_index = std::max<std::uint32_t>(entry->z_index, 1);
        file.always_on_top = entry->always_on_top;
    } else {
        // Reading is not free of effects: a window without an entry is registered on top here.
        file.z_index = order_.register_top_many({{file.label, false}}).front().second;
    }
    return file;
}

Result<std::monostate, ApiError> LiveOpenWindows::request_close(std::string_view label) {
    // A window already gone counts as closed, so asking twice is no error.
    if (!windows_.has_window(label)) return std::monostate{};
    if (auto asked = windows_.request_close(label); !asked)
        return vozira_shared::error::into_api_error("WN0003", asked.error());
    return std::monostate{};
}

}  // namespace vozira_kelvo::services::window_services
