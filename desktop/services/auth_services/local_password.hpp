#pragma once
// The password check of the local sign-in: the first sign-in of a user name enrols the
// password as typed (its Argon2id hash in the user's folder, owner-only); every later
// sign-in of that name must give the same password. Slow on purpose (a fraction of a
// second and 64 MiB), so callers run it off the runtime's threads.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::auth_services {

using vozira_shared::error::ApiError;

// Why the sign-in is refused, or none when the password was enrolled now or matched:
// US0002 for another password; PV0002 for a name that may not become a folder name; the
// state files' codes when the hash cannot be read or written.
std::optional<ApiError> check_local_password(const app::AppPaths& paths, std::string_view username,
                                             std::string_view password);

// Slows the guessing of a local password: after `free_failures` wrong passwords of a user name
// in a row, each further attempt must wait a pause after the last failure — 1 s, doubling
// with each failure, at most 30 s — and an attempt within it is refused without looking at
// the password. A right password ends the pauses. Names count as the user folder takes them
// (trimmed); only names with an enrolled password can fail, so the table stays small.
class SignInThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int free_failures = 3;
    static constexpr std::chrono::seconds first_pause{1};
    static constexpr std::chrono::seconds longest_pause{30};

    explicit SignInThrottle(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // US0002 with key "US0002.tryAgainLater" and the seconds left ("seconds") while the name
    // must wait; none when it may try.
    std::optional<ApiError> refusal(std::string_view username) const;
    // The outcome of an attempt that was let through: `refused` is the password check's.
    void record(std::string_view username, const std::optional<ApiError>& refused);

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point next_try;
    };

    Clock now_;
    mutable std::mutex mutex_;
    std::map<std::string, Failures, std::less<>> failures_;  // by trimmed user name
};

}  // namespace vozira_kelvo::services::auth_services
