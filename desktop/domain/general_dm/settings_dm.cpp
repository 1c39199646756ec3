/*
 * Reads settings words from loose text, builds the network defaults and clamps numbers into range.
 * Both text readers lower-case through the same GLib helper but differ on an unknown word: the
 * language reader returns nothing, the theme reader falls back to light.
 */
#include "desktop/domain/general_dm/settings_dm.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vozira_kelvo::domain::general_dm {

namespace {

std::string unicode_lower(std::string_view text) {
    // GLib allocates the lowered copy, so its owner must release it with g_free. The length is
    // passed because a string_view need not end in a NUL.
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                     &g_free);
    return lower ? std::string(lower.get()) : std::string();
}

}  // namespace

std::optional<Language> language_from_text(std::string_view text) {
    const std::string word = unicode_lower(text);
    if (word == "en" || word == "english") return Language::en;
    if (word == "zh" || word == "chinese") return Language::zh;
    return std::nullopt;
}

Theme theme_from_text(std::string_view text) { return unicode_lower(text) == "dark" ? Theme::dark : Theme::light; }

NetworkSettings NetworkSettings::defaults() {
    const NetworkEndpoint demo_endpoint{std::string(demo_default_host), demo_default_port};
    return {{{NetworkEndpoint{}}, {NetworkEndpoint{}}}, {{demo_endpoint}, {demo_endpoint}}};
}

std::uint16_t clamp_ui_scale(std::uint64_t percent) {
    // The clamp runs at 64 bits before the narrowing: 65636 gives 120, where a cast first would
    // wrap it to 100.
    return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(percent, 80, 120));
}

std::uint64_t clamp_order_alert_timeout_ms(std::uint64_t ms) { return std::clamp<std::uint64_t>(ms, 1, 60000); }

std::uint64_t clamp_order_alert_repeat_interval_ms(std::uint64_t ms) {
    return std::clamp<std::uint64_t>(ms, 1000, 300000);
}

}  // namespace vozira_kelvo::domain::general_dm
