#pragma once
// The keychain access behind the broker password store: an interface, so the store's own
// rules are tested against a fake, and its implementation over the Secret Service.

#include <optional>
#include <string>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::keychain {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

class BrokerCredentialBackend {
public:
    virtual ~BrokerCredentialBackend() = default;
    // Creates or replaces the item.
    virtual Result<std::monostate, ApiError> set_password(const std::string& service, const std::string& account,
                                                          const std::string& password) = 0;
    // The password, or none when the item does not exist.
    virtual Result<std::optional<std::string>, ApiError> get_password(const std::string& service,
                                                                      const std::string& account) = 0;
    // Done also when the item did not exist.
    virtual Result<std::monostate, ApiError> delete_password(const std::string& service,
                                                             const std::string& account) = 0;
};

// Failures are VJ0015 "Broker credential store failed: failed to <verb> broker password: "
// and the Secret Service's message; a refused prompt ends that message in "User canceled
// the operation.".
class SecretServiceCredentialBackend final : public BrokerCredentialBackend {
public:
    Result<std::monostate, ApiError> set_password(const std::string& service, const std::string& account,
                                                  const std::string& password) override;
    Result<std::optional<std::string>, ApiError> get_password(const std::string& service,
                                                              const std::string& account) override;
    Result<std::monostate, ApiError> delete_password(const std::string& service, const std::string& account) override;
};

// A VJ0015 error whose message shows that the trader refused the keychain's prompt.
bool is_user_canceled_secure_store_error(const ApiError& error);

// VJ0015 with the message "Broker credential store failed: " + context + ": " + detail.
ApiError broker_credential_store_error(std::string_view context, std::string_view detail);

}  // namespace vozira_kelvo::infra::keychain
