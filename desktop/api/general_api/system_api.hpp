#pragma once
// The commands of the system monitor and of the mode manifest.

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/config/mode_config.hpp"
#include "desktop/services/application_services/system_service.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::api::general_api {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

// Processor and memory use of the whole machine, from a fresh snapshot.
Result<services::application_services::Stats, ApiError> system_stats();

// Processor and memory use of this program's own process, from a fresh snapshot.
Result<services::application_services::Stats, ApiError> app_stats();

// The run's mode manifest, loaded first when none is held yet.
Result<infra::config::ModeConfig, ApiError> get_mode_manifest(app::AppHandle& app);

}  // namespace vozira_kelvo::api::general_api
