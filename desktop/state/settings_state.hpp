#pragma once
// The settings in force, and the page caches of local persistence. The settings start
// with their defaults and are filled from settings.json at start-up; each setting has a
// lock of its own, held for one copy or one assignment only, so no lock order exists.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/domain/general_dm/settings_dm.hpp"
#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

namespace dm = domain::general_dm;

using ThemeState = Locked<dm::Theme>;
using LanguageState = Locked<dm::Language>;

class SettingsState {
public:
    // The settings every window shows, each read under its own lock.
    struct Display {
        dm::Theme theme;
        dm::Language language;
        dm::AppEnvironment app_env;
        dm::NetworkSettings network;
        std::uint16_t ui_scale;
        dm::UiDensity ui_density;
    };

    ThemeState theme;
    LanguageState language;

    dm::AppEnvironment app_env() const { return app_env_.get(); }
    void set_app_env(dm::AppEnvironment env) { app_env_.set(env); }
    dm::NetworkSettings network_settings() const { return network_.get(); }
    void set_network_settings(dm::NetworkSettings network) { network_.set(std::move(network)); }
    std::uint16_t ui_scale() const { return ui_scale_.get(); }
    void set_ui_scale(std::uint64_t percent) { ui_scale_.set(dm::clamp_ui_scale(percent)); }
    dm::UiDensity ui_density() const { return ui_density_.get(); }
    void set_ui_density(dm::UiDensity density) { ui_density_.set(density); }

    // The eight close-action options share one lock.
    dm::CloseActionSettings close_actions() const { return close_actions_.get(); }
    void set_close_actions(dm::CloseActionSettings c) {
        c.order_alert_timeout_ms = dm::clamp_order_alert_timeout_ms(c.order_alert_timeout_ms);
        c.order_alert_sound_repeat_interval_ms =
            dm::clamp_order_alert_repeat_interval_ms(c.order_alert_sound_repeat_interval_ms);
        close_actions_.set(c);
    }
    void set_confirm_close_actions(bool on) { close_actions_.update([on](auto& c) { c.confirm_close_actions = on; }); }
    void set_confirm_order_add_actions(bool on) {
        close_actions_.update([on](auto& c) { c.confirm_order_add_actions = on; });
    }
    void set_confirm_order_amend_actions(bool on) {
        close_actions_.update([on](auto& c) { c.confirm_order_amend_actions = on; });
    }
    void set_confirm_order_cancel_actions(bool on) {
        close_actions_.update([on](auto& c) { c.confirm_order_cancel_actions = on; });
    }
    void set_order_alert_timeout_ms(std::uint64_t ms) {
        close_actions_.update([ms](auto& c) { c.order_alert_timeout_ms = dm::clamp_order_alert_timeout_ms(ms); });
    }
    void set_order_alert_sound_enabled(bool on) {
        close_actions_.update([on](auto& c) { c.order_alert_sound_enabled = on; });
    }
    void set_order_alert_sound_repeat_enabled(bool on) {
        close_actions_.update([on](auto& c) { c.order_alert_sound_repeat_enabled = on; });
    }
    void set_order_alert_sound_repeat_interval_ms(std::uint64_t ms) {
        close_actions_.update(
            [ms](auto& c) { c.order_alert_sound_repeat_interval_ms = dm::clamp_order_alert_repeat_interval_ms(ms); });
    }

    // Kept as given: the sign-in trims and de-duplicates.
    std::vector<std::string> remembered_login_usernames() const { return remembered_.get(); }
    void set_remembered_login_usernames(std::vector<std::string> names) { remembered_.set(std::move(names)); }

    Display get_all() const {
        return {theme.get(), language.get(), app_env(), network_settings(), ui_scale(), ui_density()};
    }

private:
    Locked<dm::AppEnvironment> app_env_{dm::AppEnvironment::production};
    Locked<dm::NetworkSettings> network_{dm::NetworkSettings::defaults()};
    Locked<std::uint16_t> ui_scale_{dm::default_ui_scale};
    Locked<dm::UiDensity> ui_density_{dm::UiDensity::comfortable};
    Locked<dm::CloseActionSettings> close_actions_;
    Locked<std::vector<std::string>> remembered_;
};

}  // namespace vozira_kelvo::state
