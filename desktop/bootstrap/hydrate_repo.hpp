#pragma once
// Start-up hydration: the mode manifest (fatal when it fails), then the persisted settings,
// order alerts and workspace metadata.

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::bootstrap {

vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> hydrate(app::AppHandle& app);

}  // namespace vozira_kelvo::bootstrap
