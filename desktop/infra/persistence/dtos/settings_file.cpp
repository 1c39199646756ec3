/*
 * Turns a settings file as read, older layouts included, into the record the program uses, by
 * cleaning the remembered names and clamping the alert times.
 */
#include "desktop/infra/persistence/dtos/settings_file.hpp"

#include <algorithm>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

namespace {

// Each name trimmed; blanks and exact repeats dropped; the order kept.
std::vector<std::string> distinct_trimmed(const std::vector<std::string>& names) {
    // For example, " ann ", "", "ann", "Ann" yields "ann", "Ann", since case counts.
    std::vector<std::string> kept;
    for (const auto& name : names) {
        const std::string trimmed(vozira_shared::utils::trim_white_space(name));
        if (!trimmed.empty() && std::find(kept.begin(), kept.end(), trimmed) == kept.end()) kept.push_back(trimmed);
    }
    return kept;
}

}  // namespace

SettingsFile SettingsFileCompat::normalized() const {
    SettingsFile file = *this;
    // The compat record reads "network" into its own member, so the copied base still holds the
    // defaults until this line.
    file.network = file_network.value;
    if (!remembered_login_usernames.empty()) {
        file.remembered_login_usernames = distinct_trimmed(remembered_login_usernames);
    } else if ((remember_login_credentials || remember_login_password) && remembered_login_username) {
        // The older single name counts only when the list is empty and credentials or password
        // were remembered.
        file.remembered_login_usernames = distinct_trimmed({*remembered_login_username});
    }
    file.order_alert_timeout_ms = dm::clamp_order_alert_timeout_ms(order_alert_timeout_ms);
    file.order_alert_sound_repeat_interval_ms = dm::clamp_order_alert_repeat_interval_ms(order_alert_sound_repeat_interval_ms);
    return file;
}

}  // namespace vozira_kelvo::infra::persistence::dtos
