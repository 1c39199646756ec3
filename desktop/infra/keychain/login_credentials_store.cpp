/*
 * Saves, loads and removes the sign-in password through the Secret Service functions, giving each
 * operation its own error code so that a caller can tell which one failed.
 */
#include "desktop/infra/keychain/login_credentials_store.hpp"

#include "desktop/infra/keychain/secret_service.hpp"

namespace vozira_kelvo::infra::keychain::login_credentials_store {

namespace {

using vozira_shared::error::ErrorCode;

// Puts the operation's context in front of the keychain's detail. A success passes through with
// its value, so load can still report an absent password as an empty optional instead of AU0114.
template <class T>
Result<T, ApiError> as_login_result(Result<T, KeychainFailure> outcome, ErrorCode code, std::string_view context) {
    return or_api_error(std::move(outcome), [code, context](std::string_view detail) {
        return ApiError::from_code(code).with_msg(std::string(context) + ": " + std::string(detail));
    });
}

}  // namespace

Result<std::monostate, ApiError> save(std::string_view user, std::string_view password) {
    return as_login_result(store_secret(service, user, password), ErrorCode::unchecked("AU0113"),
                           "failed to save login password");
}

Result<std::optional<std::string>, ApiError> load(std::string_view user) {
    return as_login_result(lookup_secret(service, user), ErrorCode::unchecked("AU0114"),
                           "failed to load login password");
}

Result<std::monostate, ApiError> remove(std::string_view user) {
    return as_login_result(clear_secret(service, user), ErrorCode::unchecked("AU0115"),
                           "failed to delete login password");
}

}  // namespace vozira_kelvo::infra::keychain::login_credentials_store
