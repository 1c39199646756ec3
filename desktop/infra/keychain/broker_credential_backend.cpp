/*
 * Passes broker passwords to the Secret Service functions and turns their failures into VJ0015
 * errors. All three backend methods go through as_broker_result, which builds the message from a
 * fixed context and the service's own detail. is_user_canceled_secure_store_error later reads that
 * message back, so the code and the wording must stay in step.
 */
#include "desktop/infra/keychain/broker_credential_backend.hpp"

#include <algorithm>
#include <cctype>

#include "desktop/infra/keychain/secret_service.hpp"

namespace vozira_kelvo::infra::keychain {

namespace {

using vozira_shared::error::ErrorCode;

constexpr auto store_failed = ErrorCode::unchecked("VJ0015");

// Only a failure is reworded; a success keeps its value, so an absent password remains an empty
// optional and does not become an error.
template <class T>
Result<T, ApiError> as_broker_result(Result<T, KeychainFailure> outcome, std::string_view context) {
    return or_api_error(std::move(outcome),
                        [context](std::string_view detail) { return broker_credential_store_error(context, detail); });
}

// Bytes from 0x80 up are left alone, so UTF-8 in a message stays intact whatever the locale. The
// unsigned char parameter matters because std::tolower is undefined for negative values.
std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    return text;
}

}  // namespace

ApiError broker_credential_store_error(std::string_view context, std::string_view detail) {
    std::string message = "Broker credential store failed: ";
    message.append(context).append(": ").append(detail);
    return ApiError::from_code(store_failed).with_msg(std::move(message));
}

bool is_user_canceled_secure_store_error(const ApiError& error) {
    // Both tests are needed: the code alone covers every store failure, and the text alone could
    // come from another error. The phrase is searched for anywhere, since the prefix and context
    // come before it.
    return error.error_code == store_failed.text() &&
           ascii_lower(error.error_msg).find("user canceled the operation") != std::string::npos;
}

Result<std::monostate, ApiError> SecretServiceCredentialBackend::set_password(const std::string& service,
                                                                              const std::string& account,
                                                                              const std::string& password) {
    return as_broker_result(store_secret(service, account, password), "failed to save broker password");
}

Result<std::optional<std::string>, ApiError> SecretServiceCredentialBackend::get_password(const std::string& service,
                                                                                          const std::string& account) {
    return as_broker_result(lookup_secret(service, account), "failed to load broker password");
}

Result<std::monostate, ApiError> SecretServiceCredentialBackend::delete_password(const std::string& service,
                                                                                 const std::string& account) {
    return as_broker_result(clear_secret(service, account), "failed to delete broker password");
}

}  // namespace vozira_kelvo::infra::keychain
