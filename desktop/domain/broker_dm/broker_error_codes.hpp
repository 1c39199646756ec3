#pragma once
// The error codes of mode `vj`'s broker connections. They are outside the error catalogue:
// an error of one of them carries no user action, and its message (and key, where it has
// one) is set where it is raised.

#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::domain::broker_dm {

using vozira_shared::error::ErrorCode;

inline constexpr auto connection_unknown_code = ErrorCode::unchecked("VJ0003");  // not found, or not active
inline constexpr auto driver_missing_code = ErrorCode::unchecked("VJ0004");
inline constexpr auto password_missing_code = ErrorCode::unchecked("VJ0014");
inline constexpr auto endpoint_missing_code = ErrorCode::unchecked("VJ0016");
inline constexpr auto live_connection_required_code = ErrorCode::unchecked("MD2005");

// Mode `vj` without a connected CQG connection to serve market data.
inline vozira_shared::error::ApiError live_cqg_connection_required() {
    return vozira_shared::error::ApiError::from_code(live_connection_required_code)
        .with_msg("A live CQG connection is required for VJ market data")
        .with_key("MD2005.liveCqgConnectionRequired");
}

}  // namespace vozira_kelvo::domain::broker_dm
