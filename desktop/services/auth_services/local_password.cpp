/*
 * Checks or enrols a local password against one file per user name, and slows repeated wrong
 * guesses. The file decides the path: where none is stored the password is hashed and written,
 * otherwise the stored hash is verified. The throttle never sees the password; its caller asks
 * `refusal` first, runs the check, then hands the outcome to `record`. Its failure table is shared
 * between attempts and guarded by a mutex.
 */
#include "desktop/services/auth_services/local_password.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/dtos/local_password_file.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::auth_services {

namespace {

namespace persistence = infra::persistence;
using persistence::dtos::LocalPasswordFile;
using vozira_shared::Result;

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

Result<LocalPasswordFile, ApiError> hash_of(std::string_view password) {
    if (sodium_init() < 0) return vozira_shared::error::into_api_error("IN0001", "libsodium could not start");
    char hash[crypto_pwhash_STRBYTES];
    // Each call draws a new random salt, so two hashes of one password differ and can't be
    // compared as text. The result is a zero-terminated string that carries salt and cost
    // settings, which is why `matches` needs nothing else.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return vozira_shared::error::into_api_error("IN0001", "out of memory while hashing the password");
    return LocalPasswordFile{hash};
}

bool matches(const LocalPasswordFile& enrolled, std::string_view password) {
    if (sodium_init() < 0) return false;
    return crypto_pwhash_str_verify(enrolled.password_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

std::optional<ApiError> check_local_password(const app::AppPaths& paths, std::string_view username,
                                             std::string_view password) {
    auto file = persistence::user_scoped_path_for_username(paths, username, LocalPasswordFile::file_name);
    if (!file) return std::move(file).error();
    auto enrolled = persistence::load_from_file<LocalPasswordFile>(*file);
    // A file that can't be read ends the check here; taken for a missing one, it would be
    // overwritten with whatever password was just typed.
    if (!enrolled) return std::move(enrolled).error();
    if (*enrolled) {
        if (matches(**enrolled, password)) return std::nullopt;
        auth_log.warn("[login] ❌ Local sign-in of '" + std::string(username) + "' refused: wrong password.");
        return ApiError::from_code("US0002");
    }
    auto hashed = hash_of(password);
    if (!hashed) return std::move(hashed).error();
    if (auto saved = persistence::persist_to_file(*file, *hashed); !saved) return std::move(saved).error();
    auth_log.info("[login] 🔑 Local password of '" + std::string(username) + "' enrolled.");
    return std::nullopt;
}

std::optional<ApiError> SignInThrottle::refusal(std::string_view username) const {
    std::lock_guard lock(mutex_);
    const auto found = failures_.find(vozira_shared::utils::trim_white_space(username));
    if (found == failures_.end()) return std::nullopt;
    const auto left = found->second.next_try - now_();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    // Rounded up, so 0.2 s left is told as 1 s and a refusal never names 0 seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    auth_log.warn("[login] ⏳ Local sign-in of '" + std::string(username) + "' refused: " + std::to_string(seconds) +
                  " s left of the pause after wrong passwords.");
    return ApiError::from_code("US0002").with_var("seconds", std::to_string(seconds)).with_key("US0002.tryAgainLater");
}

void SignInThrottle::record(std::string_view username, const std::optional<ApiError>& refused) {
    const std::string name(vozira_shared::utils::trim_white_space(username));
    std::lock_guard lock(mutex_);
    if (!refused) {
        failures_.erase(name);
        return;
    }
    // Other failures, such as an unreadable file, neither add to the count nor reset it.
    if (refused->error_code != "US0002") return;  // not a wrong password
    auto& failures = failures_[name];
    ++failures.count;
    if (failures.count < free_failures) return;
    // With three free failures the third wrong password gives 1 << 0 = 1 s, the fourth 2 s, the
    // seventh 16 s; from the eighth on 32 s is cut to 30 s. The cap on the exponent also keeps the
    // shift in range however high the count grows.
    const int doublings = std::min(failures.count - free_failures, 5);  // 2^5 s passes the longest pause
    failures.next_try = now_() + std::min<std::chrono::seconds>(first_pause * (1 << doublings), longest_pause);
}

}  // namespace vozira_kelvo::services::auth_services
