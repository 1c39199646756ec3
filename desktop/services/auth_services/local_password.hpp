#pragma once
// The password check of the local sign-in: the first sign-in of a user name enrols the
// password as typed (its Argon2id hash in the user's folder, owner-only); every later
// sign-in of that name must give the same password. Slow on purpose (a fraction of a
// second and 64 MiB), so callers run it off the runtime's threads.

#include <optional>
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

}  // namespace vozira_kelvo::services::auth_services
