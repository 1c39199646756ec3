#pragma once
// The application settings: their enumerations and wire strings, the network endpoints of
// both environments with their defaults, the close-action options, the accepted ranges
// (values outside them are clamped, never refused) and the requests that change them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace vozira_kelvo::domain::general_dm {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

enum class Theme { light, dark };
enum class Language { en, zh };
enum class AppEnvironment { production, demo };
enum class UiDensity { compact, comfortable, spacious };

constexpr json::EnumTable<Theme, 2> wire_table(Theme) { return {"Theme", {"light", "dark"}, {"Light", "Dark"}}; }
constexpr json::EnumTable<Language, 2> wire_table(Language) { return {"Language", {"en", "zh"}, {"En", "Zh"}}; }
constexpr json::EnumTable<AppEnvironment, 2> wire_table(AppEnvironment) {
    return {"AppEnvironment", {"production", "demo"}, {"Production", "Demo"}};
}
constexpr json::EnumTable<UiDensity, 3> wire_table(UiDensity) {
    return {"UiDensity", {"compact", "comfortable", "spacious"}, {"Compact", "Comfortable", "Spacious"}};
}

// The lenient reading of a language word in the settings file: Unicode lower-cased, not
// trimmed; "en"/"english" or "zh"/"chinese".
std::optional<Language> language_from_text(std::string_view text);
// "dark" in any letter case is dark; every other word is light.
Theme theme_from_text(std::string_view text);

// The demo back-end the demo environment starts from (the pages use the same host).
inline constexpr std::string_view demo_default_host = "localhost";
inline constexpr std::uint16_t demo_default_port = 11100;

struct EnvironmentNetworkSettings {
    std::vector<NetworkEndpoint> trade;
    std::vector<NetworkEndpoint> market_data;

    friend bool operator==(const EnvironmentNetworkSettings&, const EnvironmentNetworkSettings&) = default;

    static constexpr std::string_view wire_name = "EnvironmentNetworkSettings";
    static constexpr auto wire_members() {
        using T = EnvironmentNetworkSettings;
        return std::tuple{json::member("trade", &T::trade, json::Read::defaulted),
                          json::member("marketData", &T::market_data, json::Read::defaulted).debug_as("market_data")};
    }
};

struct NetworkSettings {
    EnvironmentNetworkSettings production;
    EnvironmentNetworkSettings demo;

    // One local endpoint in each production list, the demo back-end in each demo list.
    static NetworkSettings defaults();
    friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;

    static constexpr std::string_view wire_name = "NetworkSettings";
    static constexpr auto wire_members() {
        using T = NetworkSettings;
        return std::tuple{json::member("production", &T::production, json::Read::required),
                          json::member("demo", &T::demo, json::Read::required)};
    }
};

// The confirmation and order-alert options, kept under one lock in the settings state.
struct CloseActionSettings {
    bool confirm_close_actions = true;
    bool confirm_order_add_actions = true;
    bool confirm_order_amend_actions = true;
    bool confirm_order_cancel_actions = true;
    std::uint64_t order_alert_timeout_ms = 3000;
    bool order_alert_sound_enabled = true;
    bool order_alert_sound_repeat_enabled = true;
    std::uint64_t order_alert_sound_repeat_interval_ms = 60000;

    friend bool operator==(const CloseActionSettings&, const CloseActionSettings&) = default;
};

inline constexpr std::uint16_t default_ui_scale = 100;

// The accepted ranges: UI scale 80..120 %, order-alert time-out 1..60000 ms, repeat
// interval 1000..300000 ms.
std::uint16_t clamp_ui_scale(std::uint64_t percent);
std::uint64_t clamp_order_alert_timeout_ms(std::uint64_t ms);
std::uint64_t clamp_order_alert_repeat_interval_ms(std::uint64_t ms);

struct ThemeUpdateRequest {
    Theme new_theme = Theme::light;

    static constexpr std::string_view wire_name = "ThemeUpdateRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::member("new_theme", &ThemeUpdateRequest::new_theme, json::Read::required)};
    }
};

struct LanguageUpdateRequest {
    Language new_language = Language::en;

    static constexpr std::string_view wire_name = "LanguageUpdateRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::member("new_language", &LanguageUpdateRequest::new_language, json::Read::required)};
    }
};

// Every member optional: absent or null leaves the setting as it is.
struct AppSettingsUpdateRequest {
    std::optional<AppEnvironment> app_env;
    std::optional<NetworkSettings> network;
    std::optional<std::uint16_t> ui_scale;
    std::optional<UiDensity> ui_density;
    std::optional<bool> confirm_close_actions;
    std::optional<bool> confirm_order_add_actions;
    std::optional<bool> confirm_order_amend_actions;
    std::optional<bool> confirm_order_cancel_actions;
    std::optional<std::uint32_t> order_alert_timeout_ms;
    std::optional<bool> order_alert_sound_enabled;
    std::optional<bool> order_alert_sound_repeat_enabled;
    std::optional<std::uint32_t> order_alert_sound_repeat_interval_ms;

    static constexpr std::string_view wire_name = "AppSettingsUpdateRequest";
    static constexpr auto wire_members() {
        using T = AppSettingsUpdateRequest;
        constexpr auto opt = json::Read::defaulted;
        constexpr auto null = json::Write::null_when_none;
        return std::tuple{
            json::member("app_env", &T::app_env, opt, null),
            json::member("network", &T::network, opt, null),
            json::member("ui_scale", &T::ui_scale, opt, null),
            json::member("ui_density", &T::ui_density, opt, null),
            json::member("confirm_close_actions", &T::confirm_close_actions, opt, null),
            json::member("confirm_order_add_actions", &T::confirm_order_add_actions, opt, null),
            json::member("confirm_order_amend_actions", &T::confirm_order_amend_actions, opt, null),
            json::member("confirm_order_cancel_actions", &T::confirm_order_cancel_actions, opt, null),
            json::member("order_alert_timeout_ms", &T::order_alert_timeout_ms, opt, null),
            json::member("order_alert_sound_enabled", &T::order_alert_sound_enabled, opt, null),
            json::member("order_alert_sound_repeat_enabled", &T::order_alert_sound_repeat_enabled, opt, null),
            json::member("order_alert_sound_repeat_interval_ms", &T::order_alert_sound_repeat_interval_ms, opt, null),
        };
    }
};

}  // namespace vozira_kelvo::domain::general_dm
