#pragma once
// SettingsService: fills the settings state from settings.json at start-up, writes it back,
// applies the pages' changes and builds the settings payload every window starts from.

#include <string>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/general_dm/settings_dm.hpp"
#include "desktop/infra/persistence/dtos/settings_file.hpp"
#include "desktop/state/settings_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::services::general_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace dm = domain::general_dm;

// The answer of the commands that change a setting.
inline constexpr std::string_view success = "success";

class SettingsService {
public:
    SettingsService(state::SettingsState& settings, const app::AppPaths& paths) : settings_(settings), paths_(paths) {}

    // The payload (camelCase keys, every object's members in ascending key order); the
    // remembered user names are not in it.
    vozira_shared::json::JsonValue app_settings_payload() const;
    Result<vozira_shared::json::JsonValue, ApiError> get_app_settings() const { return app_settings_payload(); }

    // In memory only: the file learns them with its next write.
    Result<std::string, ApiError> change_theme(dm::ThemeUpdateRequest req);
    Result<std::string, ApiError> change_language(dm::LanguageUpdateRequest req);

    // Applies each present member (clamped), then writes settings.json, also for an empty request.
    Result<std::string, ApiError> update_app_settings(dm::AppSettingsUpdateRequest req);

    // Reads settings.json into the state: no file keeps the defaults; a failure (PV
    // family) changes nothing.
    Result<std::monostate, ApiError> load_from_repo();
    Result<std::monostate, ApiError> persist_to_repo() const;

    // The record written to settings.json, with the time of now.
    infra::persistence::dtos::SettingsFile settings_file() const;
    // Copies every setting of the file into the state.
    void apply(const infra::persistence::dtos::SettingsFile& file);

private:
    state::SettingsState& settings_;
    const app::AppPaths& paths_;
};

}  // namespace vozira_kelvo::services::general_services
