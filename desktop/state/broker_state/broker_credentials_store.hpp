#pragma once
// The broker passwords of mode `vj`: one keychain item per user and connection, with a map
// of this run's passwords in front of the keychain (never written anywhere). A password in
// the map wins over the keychain for the rest of the run. A refused keychain prompt is
// absorbed: a save still keeps the password for this run, a load or delete succeeds.

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "desktop/domain/broker_dm/broker_connection_dm.hpp"
#include "desktop/infra/keychain/broker_credential_backend.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::state {

using domain::broker_dm::BrokerConnectionRecord;
using infra::keychain::BrokerCredentialBackend;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

class BrokerCredentialsStore {
public:
    static constexpr std::string_view service = "com.vozira.kelvo.broker-connections";

    // Over the session's Secret Service.
    BrokerCredentialsStore();
    explicit BrokerCredentialsStore(std::shared_ptr<BrokerCredentialBackend> backend);

    // The user name trimmed, "::", the connection id trimmed.
    static std::string account_of(std::string_view user, std::string_view connection_id);

    // Keeps the password trimmed; a blank one fails with VJ0014 "Broker password is required"
    // and reaches no keychain.
    Result<std::monostate, ApiError> save_password(std::string_view user, std::string_view connection_id,
                                                   std::string_view password);
    // This run's password, else the keychain's (then kept for the run), else none.
    Result<std::optional<std::string>, ApiError> load_password(std::string_view user, std::string_view connection_id);
    // Forgets the password for this run in every case, then removes the keychain item; a
    // missing item is done.
    Result<std::monostate, ApiError> delete_password(std::string_view user, const BrokerConnectionRecord& record);
    std::optional<std::string> session_password(const std::string& account) const;

private:
    void remember(const std::string& account, std::string password);

    std::shared_ptr<BrokerCredentialBackend> backend_;
    // Held only to look up, insert or remove, never during a keychain call.
    mutable std::shared_mutex lock_;
    std::unordered_map<std::string, std::string> session_passwords_;
};

}  // namespace vozira_kelvo::state
