#pragma once
// The native windows as a workspace saves them: one record per open page window.

#include <string>
#include <string_view>
#include <vector>

#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::window_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using infra::persistence::dtos::WindowFile;

class OpenWindows {
public:
    virtual ~OpenWindows() = default;
    // One record per open page window; fails with the first that cannot be read.
    virtual Result<std::vector<WindowFile>, ApiError> records() = 0;
    // The labels of the open page windows.
    virtual std::vector<std::string> labels() = 0;
    // The record of the open window `label`; fails when there is none.
    virtual Result<WindowFile, ApiError> record(std::string_view label) = 0;
};

}  // namespace vozira_kelvo::services::window_services
