/*
 * Moves settings between the live state, the settings file and the pages. At start-up a file
 * record is read, normalized and copied into the state by apply(); on a write, settings_file()
 * takes a fresh record from that same state, so a write carries everything the state holds at that
 * moment. Page changes go into the state first, and update_app_settings() is the one that then
 * writes the file. The service keeps no copy of its own: it works on references to the state and
 * the paths, which must both outlive it.
 */
#include "desktop/services/general_services/settings_service.hpp"

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/persistence.hpp"

namespace vozira_kelvo::services::general_services {

namespace json = vozira_shared::json;
namespace persistence = infra::persistence;
using persistence::dtos::SettingsFile;
using persistence::dtos::SettingsFileCompat;

// Values with their own wire form go through write_value, while the confirm and order alert
// members are stored directly. A setting added to the state reaches the pages once it has a key
// here.
json::JsonValue SettingsService::app_settings_payload() const {
    const auto shown = settings_.get_all();
    const auto close = settings_.close_actions();
    json::JsonObject payload;
    payload.insert_or_assign("theme", json::write_value(shown.theme));
    payload.insert_or_assign("language", json::write_value(shown.language));
    payload.insert_or_assign("appEnv", json::write_value(shown.app_env));
    payload.insert_or_assign("network", json::write_value(shown.network));
    payload.insert_or_assign("uiScale", json::write_value(shown.ui_scale));
    payload.insert_or_assign("uiDensity", json::write_value(shown.ui_density));
    payload.insert_or_assign("confirmCloseActions", close.confirm_close_actions);
    payload.insert_or_assign("confirmOrderAddActions", close.confirm_order_add_actions);
    payload.insert_or_assign("confirmOrderAmendActions", close.confirm_order_amend_actions);
    payload.insert_or_assign("confirmOrderCancelActions", close.confirm_order_cancel_actions);
    payload.insert_or_assign("orderAlertTimeoutMs", close.order_alert_timeout_ms);
    payload.insert_or_assign("orderAlertSoundEnabled", close.order_alert_sound_enabled);
    payload.insert_or_assign("orderAlertSoundRepeatEnabled", close.order_alert_sound_repeat_enabled);
    payload.insert_or_assign("orderAlertSoundRepeatIntervalMs", close.order_alert_sound_repeat_interval_ms);
    return payload;
}

// Since settings_file() reads the live theme, a later update_app_settings() call, even an empty
// one, also saves a theme set here.
Result<std::string, ApiError> SettingsService::change_theme(dm::ThemeUpdateRequest req) {
    settings_.theme.set(req.new_theme);
    return std::string(success);
}

Result<std::string, ApiError> SettingsService::change_language(dm::LanguageUpdateRequest req) {
    settings_.language.set(req.new_language);
    return std::string(success);
}

// The setters run before the write, so a failed write returns its error while the new values stay
// in force in memory.
Result<std::string, ApiError> SettingsService::update_app_settings(dm::AppSettingsUpdateRequest req) {
    if (req.app_env) settings_.set_app_env(*req.app_env);
    // The request is taken by value, so its network block can be moved out rather than copied.
    if (req.network) settings_.set_network_settings(std::move(*req.network));
    if (req.ui_scale) settings_.set_ui_scale(*req.ui_scale);
    if (req.ui_density) settings_.set_ui_density(*req.ui_density);
    if (req.confirm_close_actions) settings_.set_confirm_close_actions(*req.confirm_close_actions);
    if (req.confirm_order_add_actions) settings_.set_confirm_order_add_actions(*req.confirm_order_add_actions);
    if (req.confirm_order_amend_actions) settings_.set_confirm_order_amend_actions(*req.confirm_order_amend_actions);
    if (req.confirm_order_cancel_actions) settings_.set_confirm_order_cancel_actions(*req.confirm_order_cancel_actions);
    if (req.order_alert_timeout_ms) settings_.set_order_alert_timeout_ms(*req.order_alert_timeout_ms);
    if (req.order_alert_sound_enabled) settings_.set_order_alert_sound_enabled(*req.order_alert_sound_enabled);
    if (req.order_alert_sound_repeat_enabled)
        settings_.set_order_alert_sound_repeat_enabled(*req.order_alert_sound_repeat_enabled);
    if (req.order_alert_sound_repeat_interval_ms)
        settings_.set_order_alert_sound_repeat_interval_ms(*req.order_alert_sound_repeat_interval_ms);
    // The whole record is written, not just the members present in the request.
    if (auto saved = persist_to_repo(); !saved) return std::move(saved).error();
    return std::string(success);
}

Result<std::monostate, ApiError> SettingsService::load_from_repo() {
    auto loaded = persistence::load_from_file<SettingsFileCompat>(
        persistence::global_scoped_path(paths_, persistence::dtos::settings_file_name));
    if (!loaded) return std::move(loaded).error();
    // Two levels are checked: the outer result tells a failed read, the inner one whether there
    // was a file at all. Old and new layouts meet in normalized(), whose record is what apply()
    // takes.
    if (*loaded) apply((*loaded)->normalized());
    return std::monostate{};
}

Result<std::monostate, ApiError> SettingsService::persist_to_repo() const {
    return persistence::persist_to_file(persistence::global_scoped_path(paths_, persistence::dtos::settings_file_name),
                                        settings_file());
}

// The counterpart of apply(): a member handled here but not there would fall back to its default
// at the next start, and the following write would then store that default over the saved value.
SettingsFile SettingsService::settings_file() const {
    SettingsFile file;
    // Fills the close action part of the record in one assignment and leaves the other members to
    // the lines below.
    static_cast<dm::CloseActionSettings&>(file) = settings_.close_actions();
    file.theme = json::wire_string(settings_.theme.get());
    file.language = json::wire_string(settings_.language.get());
    // Stamped anew on each call and not read back by apply().
    file.timestamps = persistence::dtos::Timestamps::now();
    file.app_env = settings_.app_env();
    file.network = settings_.network_settings();
    file.ui_scale = settings_.ui_scale();
    file.ui_density = settings_.ui_density();
    file.remembered_login_usernames = settings_.remembered_login_usernames();
    return file;
}

void SettingsService::apply(const SettingsFile& file) {
    settings_.theme.set(dm::theme_from_text(file.theme));
    // A language text that is not recognised becomes English instead of failing the load; the
    // theme conversion yields a value directly and needs no fallback here.
    settings_.language.set(dm::language_from_text(file.language).value_or(dm::Language::en));
    settings_.set_app_env(file.app_env);
    settings_.set_network_settings(file.network);
    settings_.set_ui_scale(file.ui_scale);
    settings_.set_ui_density(file.ui_density);
    settings_.set_close_actions(file);
    settings_.set_remembered_login_usernames(file.remembered_login_usernames);
}

}  // namespace vozira_kelvo::services::general_services
