#pragma once
// The remembered sign-in password: one keychain item per user name, service
// "voz.aravud.udero.durer", account the user name as passed, the password exactly as given.
// No cache and no special case for a refused prompt.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::keychain::login_credentials_store {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::string_view service = "voz.aravud.udero.durer";

// AU0113 "failed to save login password: <detail>".
Result<std::monostate, ApiError> save(std::string_view user, std::string_view password);
// The password exactly as stored, or none; AU0114 "failed to load login password: <detail>".
Result<std::optional<std::string>, ApiError> load(std::string_view user);
// Done also when there was none; AU0115 "failed to delete login password: <detail>".
// (`delete` is a keyword.)
Result<std::monostate, ApiError> remove(std::string_view user);

}  // namespace vozira_kelvo::infra::keychain::login_credentials_store
