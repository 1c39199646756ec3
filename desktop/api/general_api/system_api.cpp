/*
 * Answers the system-monitor and mode-manifest commands by passing each straight to a service,
 * whose result or error is returned unchanged.
 */
#include "desktop/api/general_api/system_api.hpp"

#include "desktop/infra/system_info/system_snapshot.hpp"
#include "desktop/services/config_services/general_config_service.hpp"

namespace vozira_kelvo::api::general_api {

using services::application_services::Stats;
using services::application_services::SystemService;

Result<Stats, ApiError> system_stats() {
    // Declared before the service is built over it, so the snapshot outlives the temporary
    // service.
    infra::system_info::ProcSystemInfo info;
    return SystemService(info).get_system_stats();
}

Result<Stats, ApiError> app_stats() {
    infra::system_info::ProcSystemInfo info;
    return SystemService(info).get_app_stats();
}

Result<infra::config::ModeConfig, ApiError> get_mode_manifest(app::AppHandle& app) {
    return services::config_services::GeneralConfigService::get_mode(app);
}

}  // namespace vozira_kelvo::api::general_api
