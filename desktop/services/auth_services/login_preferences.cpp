// The login preferences of SessionService: the remembered user names live in the settings
// (settings.json), their passwords in the keychain; both are kept in step here.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/infra/keychain/login_credentials_store.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/state/settings_state.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::auth_services {

namespace {

namespace login_store = infra::keychain::login_credentials_store;
using Names = std::vector<std::string>;
using vozira_shared::utils::trim_white_space;

bool contains(const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Names without(Names names, const std::string& name) {
    std::erase(names, name);
    return names;
}

// The remembered names after a sign-in of `user`.
Names remembered_after(const Names& before, const std::string& user, bool remember) {
    if (!remember) return without(before, user);
    if (user.empty()) return before;
    Names after{user};
    for (const auto& name : before) {
        if (after.size() == remembered_names_limit) break;
        if (!contains(after, name)) after.push_back(name);
    }
    return after;
}

// Makes `names` the remembered names and writes the settings; when the write fails,
// `before` is put back (in memory only) and the failure returned.
Result<std::monostate, ApiError> remember_names(app::AppHandle& app, const Names& names, const Names& before) {
    auto& settings = app.state().get<state::SettingsState>();
    settings.set_remembered_login_usernames(names);
    auto written = app.state().get<general_services::SettingsService>().persist_to_repo();
    if (!written) settings.set_remembered_login_usernames(before);
    return written;
}

}  // namespace

LoginPreferences SessionService::normalized_login_preferences(const LoginRequest& request) {
    LoginPreferences preferences;
    preferences.username = std::string(trim_white_space(request.username));
    if (request.remember_credentials) preferences.password = request.password;
    preferences.remember_credentials = request.remember_credentials;
    return preferences;
}

Result<std::monostate, ApiError> SessionService::persist_login_preferences(app::AppHandle& app,
                                                                           const LoginPreferences& preferences,
                                                                           const std::string& password) {
    const std::string user(trim_white_space(preferences.username));
    const bool remember = preferences.remember_credentials;
    const auto before = app.state().get<state::SettingsState>().remembered_login_usernames();
    const bool known = !user.empty() && contains(before, user);

    std::optional<std::string> old_password;
    if (known) {
        auto loaded = login_store::load(user);
        if (!loaded) return std::move(loaded).error();
        old_password = std::move(loaded).value();
    }
    if (remember && !user.empty()) {
        if (auto saved = login_store::save(user, password); !saved) return saved;
    } else if (!remember && known) {
        if (auto deleted = login_store::remove(user); !deleted) return deleted;
    }

    auto written = remember_names(app, remembered_after(before, user, remember), before);
    if (written) return written;
    // Undo the keychain write as far as its former state is known; failures of the undo
    // are not reported over the write's own.
    if (old_password && (remember ? !user.empty() : known)) (void)login_store::save(user, *old_password);
    else if (remember && !user.empty() && !known) (void)login_store::remove(user);
    return written;
}

Result<LoginPreferences, ApiError> SessionService::get_login_preferences(app::AppHandle& app,
                                                                         const std::optional<std::string>& preferred) {
    auto& settings = app.state().get<state::SettingsState>();
    std::optional<std::string> wanted =
        preferred ? std::optional<std::string>(trim_white_space(*preferred)) : std::nullopt;
    // Each pass that finds no password drops a name, so this ends at the latest with none.
    for (;;) {
        const auto names = settings.remembered_login_usernames();
        if (names.empty()) return LoginPreferences{};
        const std::string chosen = wanted && !wanted->empty() && contains(names, *wanted) ? *wanted : names.front();
        if (!trim_white_space(chosen).empty()) {
            auto loaded = login_store::load(chosen);
            if (!loaded) return std::move(loaded).error();
            if (*loaded) return LoginPreferences{chosen, std::move(*loaded), true, names};
        }
        if (auto written = remember_names(app, without(names, chosen), names); !written)
            return std::move(written).error();
        wanted.reset();
    }
}

}  // namespace vozira_kelvo::services::auth_services
