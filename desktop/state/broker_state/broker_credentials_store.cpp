/*
 * Saves, loads and deletes broker passwords through a keychain backend, with a map of this run's
 * passwords in front of it. Both are keyed by the same account string, built from user and
 * connection id. A load asks the map first and the backend only on a miss, while a save reaches
 * the map only after the backend has answered. The map has its own lock, which is free while the
 * backend works, so a slow keychain prompt does not hold up other lookups.
 */
#include "desktop/state/broker_state/broker_credentials_store.hpp"

#include <mutex>
#include <utility>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

using infra::keychain::is_user_canceled_secure_store_error;
using vozira_shared::error::ErrorCode;
using vozira_shared::utils::trim_white_space;

const std::string service_name(BrokerCredentialsStore::service);

}  // namespace

BrokerCredentialsStore::BrokerCredentialsStore()
    : BrokerCredentialsStore(std::make_shared<infra::keychain::SecretServiceCredentialBackend>()) {}

BrokerCredentialsStore::BrokerCredentialsStore(std::shared_ptr<BrokerCredentialBackend> backend)
    : backend_(std::move(backend)) {}

std::string BrokerCredentialsStore::account_of(std::string_view user, std::string_view connection_id) {
    // Trimming both parts makes differently padded input reach the same item: " ann " and "c1 "
    // give "ann::c1".
    std::string account(trim_white_space(user));
    account.append("::").append(trim_white_space(connection_id));
    return account;
}

Result<std::monostate, ApiError> BrokerCredentialsStore::save_password(std::string_view user,
                                                                       std::string_view connection_id,
                                                                       std::string_view password) {
    std::string trimmed(trim_white_space(password));
    if (trimmed.empty())
        return ApiError::from_code(ErrorCode::unchecked("VJ0014")).with_msg("Broker password is required");
    auto account = account_of(user, connection_id);
    auto stored = backend_->set_password(service_name, account, trimmed);
    // A refused prompt keeps the password for this run only.
    if (!stored && !is_user_canceled_secure_store_error(stored.error())) return std::move(stored).error();
    // Comes after the backend call, so a failure other than a refused prompt leaves the map as it
    // was.
    remember(account, std::move(trimmed));
    return std::monostate{};
}

Result<std::optional<std::string>, ApiError> BrokerCredentialsStore::load_password(std::string_view user,
                                                                                   std::string_view connection_id) {
    auto account = account_of(user, connection_id);
    if (auto known = session_password(account)) return known;
    auto loaded = backend_->get_password(service_name, account);
    if (!loaded) {
        // The map is read again because another thread may have saved this password while the
        // prompt was open; otherwise the result is an empty optional, not an error.
        if (is_user_canceled_secure_store_error(loaded.error())) return session_password(account);
        return std::move(loaded).error();
    }
    // Only a password that was found is kept, so after a miss the next load asks the keychain
    // again.
    if (*loaded) remember(account, **loaded);
    return std::move(loaded).value();
}

Result<std::monostate, ApiError> BrokerCredentialsStore::delete_password(std::string_view user,
                                                                         const BrokerConnectionRecord& record) {
    auto account = account_of(user, record.connection_id);
    {
        // Erased before the keychain call, so the password is forgotten for this run even if that
        // call fails. The block ends the lock before the backend is entered.
        std::unique_lock lock(lock_);
        session_passwords_.erase(account);
    }
    auto deleted = backend_->delete_password(service_name, account);
    if (!deleted && !is_user_canceled_secure_store_error(deleted.error())) return deleted;
    return std::monostate{};
}

std::optional<std::string> BrokerCredentialsStore::session_password(const std::string& account) const {
    std::shared_lock lock(lock_);
    auto at = session_passwords_.find(account);
    if (at == session_passwords_.end()) return std::nullopt;
    return at->second;
}

void BrokerCredentialsStore::remember(const std::string& account, std::string password) {
    std::unique_lock lock(lock_);
    session_passwords_.insert_or_assign(account, std::move(password));
}

}  // namespace vozira_kelvo::state
