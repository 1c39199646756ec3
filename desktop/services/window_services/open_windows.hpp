#pragma once
// The native windows as the workspace services see them: one record per open page window,
// a window asked to close, a window opened.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/domain/workspace_dm/window_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::window_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using infra::persistence::dtos::WindowFile;
using domain::workspace_dm::WindowContext;

class OpenWindows {
public:
    virtual ~OpenWindows() = default;
    // One record per open page window; fails with the first that cannot be read.
    virtual Result<std::vector<WindowFile>, ApiError> records() = 0;
    // The labels of the open page windows.
    virtual std::vector<std::string> labels() = 0;
    // The record of the open window `label`; fails when there is none.
    virtual Result<WindowFile, ApiError> record(std::string_view label) = 0;
    // Asks the window to close as its close button does; the window's close handling
    // decides later. Success when no such window is open; "WN0003" when the request
    // cannot be delivered.
    virtual Result<std::monostate, ApiError> request_close(std::string_view label) = 0;
    // Opens the window hidden unless one with its label is open: from its stored record
    // (whose label and route win over `label` and `route`) or, without one, at `route`;
    // its page starts with `context` (none: no bootstrap record). The opening runs on the
    // window thread while the calling task waits.
    virtual boost::asio::awaitable<Result<std::monostate, ApiError>> open_window(std::optional<WindowFile> record,
                                                                                 std::string label,
                                                                                 std::optional<std::string> route,
                                                                                 std::optional<WindowContext> context) = 0;
};

}  // namespace vozira_kelvo::services::window_services
