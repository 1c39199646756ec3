#pragma once
// The initial window: "login" at "/login", shown by its page or after 3 s at the latest.

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::bootstrap {

vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> build(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
