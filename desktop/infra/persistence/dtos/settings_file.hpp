#pragma once
// settings.json: the record written (`SettingsFile`, 16 members in a fixed order) and the
// tolerant record every file is read through (`SettingsFileCompat`), which gives absent
// members their defaults and carries an older single remembered user name over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/general_dm/settings_dm.hpp"
#include "desktop/infra/persistence/dtos/common.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

namespace dm = domain::general_dm;

inline constexpr std::string_view settings_file_name = "settings.json";

// The close-action options are written flat among the other members.
struct SettingsFile : dm::CloseActionSettings {
    std::string theme = "light";  // read leniently when the file becomes state
    std::string language = "en";
    Timestamps timestamps;
    dm::AppEnvironment app_env = dm::AppEnvironment::production;
    dm::NetworkSettings network = dm::NetworkSettings::defaults();
    std::uint16_t ui_scale = dm::default_ui_scale;
    dm::UiDensity ui_density = dm::UiDensity::comfortable;
    std::vector<std::string> remembered_login_usernames;

    static constexpr std::string_view wire_name = "SettingsFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = SettingsFile;
        constexpr auto req = Read::required;
        return std::tuple{member("theme", &T::theme, req),
                          member("language", &T::language, req),
                          member("timestamps", &T::timestamps, req),
                          member("app_env", &T::app_env, req),
                          member("network", &T::network, req),
                          member("ui_scale", &T::ui_scale, req),
                          member("ui_density", &T::ui_density, req),
                          member<T, bool>("confirm_close_actions", &T::confirm_close_actions, req),
                          member<T, bool>("confirm_order_add_actions", &T::confirm_order_add_actions, req),
                          member<T, bool>("confirm_order_amend_actions", &T::confirm_order_amend_actions, req),
                          member<T, bool>("confirm_order_cancel_actions", &T::confirm_order_cancel_actions, req),
                          member<T, std::uint64_t>("order_alert_timeout_ms", &T::order_alert_timeout_ms, req),
                          member<T, bool>("order_alert_sound_enabled", &T::order_alert_sound_enabled, req),
                          member<T, bool>("order_alert_sound_repeat_enabled", &T::order_alert_sound_repeat_enabled,
                                          req),
                          member<T, std::uint64_t>("order_alert_sound_repeat_interval_ms",
                                                   &T::order_alert_sound_repeat_interval_ms, req),
                          member("remembered_login_usernames", &T::remembered_login_usernames, req)};
    }
};

// The network settings as the file gives them: an endpoint list missing inside is empty,
// while a file without "network" keeps the defaults.
struct FileNetwork {
    dm::NetworkSettings value = dm::NetworkSettings::defaults();
};

// Every settings.json as read: the members of SettingsFile (only theme, language and
// timestamps required) and the four members of the older layout.
struct SettingsFileCompat : SettingsFile {
    FileNetwork file_network;
    bool remember_login_credentials = false;
    bool remember_login_username = false;
    bool remember_login_password = false;
    std::optional<std::string> remembered_login_username;

    static constexpr std::string_view wire_name = "SettingsFileCompat";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = SettingsFileCompat;
        constexpr auto req = Read::required;
        constexpr auto def = Read::defaulted;
        return std::tuple{
            member<T, std::string>("theme", &T::theme, req),
            member<T, std::string>("language", &T::language, req),
            member<T, Timestamps>("timestamps", &T::timestamps, req),
            member<T, dm::AppEnvironment>("app_env", &T::app_env, def),
            member<T, FileNetwork>("network", &T::file_network, def),
            member<T, std::uint16_t>("ui_scale", &T::ui_scale, def),
            member<T, dm::UiDensity>("ui_density", &T::ui_density, def),
            member<T, bool>("confirm_close_actions", &T::confirm_close_actions, def),
            member<T, bool>("confirm_order_add_actions", &T::confirm_order_add_actions, def),
            member<T, bool>("confirm_order_amend_actions", &T::confirm_order_amend_actions, def),
            member<T, bool>("confirm_order_cancel_actions", &T::confirm_order_cancel_actions, def),
            member<T, std::uint64_t>("order_alert_timeout_ms", &T::order_alert_timeout_ms, def),
            member<T, bool>("order_alert_sound_enabled", &T::order_alert_sound_enabled, def),
            member<T, bool>("order_alert_sound_repeat_enabled", &T::order_alert_sound_repeat_enabled, def),
            member<T, std::uint64_t>("order_alert_sound_repeat_interval_ms", &T::order_alert_sound_repeat_interval_ms,
                                     def),
            member<T, bool>("remember_login_credentials", &T::remember_login_credentials, def),
            member<T, bool>("remember_login_username", &T::remember_login_username, def),
            member<T, bool>("remember_login_password", &T::remember_login_password, def),
            member<T, std::optional<std::string>>("remembered_login_username", &T::remembered_login_username, def,
                                                  Write::null_when_none),
            member<T, std::vector<std::string>>("remembered_login_usernames", &T::remembered_login_usernames, def)};
    }

    // The file as the program takes it: remembered names trimmed and de-duplicated (or the
    // older single name), the two alert times clamped, everything else unchanged.
    SettingsFile normalized() const;
};

}  // namespace vozira_kelvo::infra::persistence::dtos

namespace vozira_shared::json {

template <>
struct Codec<vozira_kelvo::infra::persistence::dtos::FileNetwork> {
    using Network = vozira_kelvo::domain::general_dm::NetworkSettings;
    using FileNetwork = vozira_kelvo::infra::persistence::dtos::FileNetwork;
    static void write(TextWriter& w, const FileNetwork& n) { write_into(w, n.value); }
    static JsonValue to_value(const FileNetwork& n) { return Codec<Network>::to_value(n.value); }
    static void read(TextReader& r, FileNetwork& out) {
        out.value = Network{};
        Codec<Network>::read(r, out.value);
    }
    static void read(const JsonValue& v, FileNetwork& out) {
        out.value = Network{};
        Codec<Network>::read(v, out.value);
    }
    static void debug(DebugWriter& w, const FileNetwork& n) { Codec<Network>::debug(w, n.value); }
};

}  // namespace vozira_shared::json
