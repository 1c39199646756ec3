#pragma once
// The error codes of mode `vj`'s broker connections. They are outside the error catalogue:
// an error of one of them carries no user action, and its message (and key, where it has
// one) is set where it is raised.

#include "shared/error/catalog.hpp"

namespace vozira_kelvo::domain::broker_dm {

using vozira_shared::error::ErrorCode;

inline constexpr auto connection_unknown_code = ErrorCode::unchecked("VJ0003");  // not found, or not active
inline constexpr auto driver_missing_code = ErrorCode::unchecked("VJ0004");
inline constexpr auto password_missing_code = ErrorCode::unchecked("VJ0014");
inline constexpr auto endpoint_missing_code = ErrorCode::unchecked("VJ0016");

}  // namespace vozira_kelvo::domain::broker_dm
