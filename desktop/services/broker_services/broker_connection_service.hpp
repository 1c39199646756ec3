#pragma once
// BrokerConnectionService: the trader's broker connections of mode `vj`. Lists them,
// creates one (checks, a unique id, its password in the credential store, the user's file
// rewritten), replaces a password, disconnects and removes one, and offers the sign-in and
// the connect flow the user, the file and the clean-ups they need. It holds no state of its
// own; each state it uses locks for one operation only, so a read-change-upsert is not
// atomic as a whole and the last upsert wins.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/broker_dm/broker_connection_dm.hpp"
#include "desktop/domain/broker_dm/broker_connection_requests.hpp"
#include "desktop/services/broker_services/broker_connection_runtimes.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/session_state.hpp"

namespace vozira_kelvo::services::broker_services {

using domain::broker_dm::BrokerConnectionCreateRequest;
using domain::broker_dm::BrokerConnectionCredentialsUpdateRequest;
using domain::broker_dm::BrokerConnectionRecord;

// A user keeps at most this many connections.
inline constexpr std::size_t max_broker_connections = 8;

// The shared states and facilities the service works on.
struct BrokerConnectionDeps {
    state::BrokerConnectionState& connections;
    state::TradingAccountState& accounts;
    state::BrokerCredentialsStore& credentials;
    const state::SessionState& sessions;
    state::BrokerMetadataState& broker_metadata;
    state::ContractMetadataState& contract_metadata;
    BrokerConnectionRuntimes& runtimes;
    const app::AppPaths& paths;
};

// "cqg", or "cqg-" and the slug of the trimmed display name: ASCII letters in lower case and
// digits kept, Unicode white space, "-" and "_" turned into "-", all else dropped, "-" trimmed
// from both ends and "--" made "-" in one pass; numbered from 2 while the id is taken.
std::string build_unique_connection_id(const state::BrokerConnectionState& connections, std::string_view display_name);

class BrokerConnectionService {
public:
    explicit BrokerConnectionService(BrokerConnectionDeps deps) : deps_(deps) {}

    // Sorted by display name, then id, both bytewise.
    std::vector<BrokerConnectionRecord> list_connections() const;
    // Checked in a fixed order, the first fault reported; nothing is kept when a step fails.
    Result<BrokerConnectionRecord, ApiError> create_connection(const BrokerConnectionCreateRequest& req);
    // The former password comes back when the file cannot be written.
    Result<BrokerConnectionRecord, ApiError> save_password(const BrokerConnectionCredentialsUpdateRequest& req);
    // The connection disconnected and its trading accounts dropped; the file is not written.
    boost::asio::awaitable<Result<BrokerConnectionRecord, ApiError>> disconnect_connection_with_deps(
        std::string connection_id);
    // As above, then the broker metadata cleared when nothing live is left, and the file written.
    boost::asio::awaitable<Result<BrokerConnectionRecord, ApiError>> disconnect_connection(std::string connection_id);
    // Disconnects it (whatever the outcome), stops its worker, forgets it and its password,
    // and writes the file; "success".
    boost::asio::awaitable<Result<std::string, ApiError>> remove_connection(std::string connection_id);
    Result<std::monostate, ApiError> remove_connection_with_state(const std::string& connection_id);

    // The signed-in user's broker_connections.json from all records.
    Result<std::monostate, ApiError> persist_for_current_user() const;
    // VJ_AUTH_REQUIRED when nobody is signed in.
    Result<std::string, ApiError> current_vozira_username() const;
    // The user's stored connections, disconnected; none without a file.
    Result<std::vector<BrokerConnectionRecord>, ApiError> load_for_username(std::string_view username) const;
    // Every live runtime down first (its first failure stops everything), then the former
    // connections' accounts dropped, the records put in place and the metadata cleared.
    boost::asio::awaitable<Result<std::monostate, ApiError>> replace_all_with_runtime_cleanup(
        std::vector<BrokerConnectionRecord> records);
    void clear_trading_accounts_for_records();
    void clear_vj_metadata_if_no_live_cqg_connection();

private:
    // Undoes a password replacement the file did not take.
    Result<std::monostate, ApiError> restore_password(const std::string& user, const BrokerConnectionRecord& record,
                                                      const std::optional<std::string>& previous);

    BrokerConnectionDeps deps_;
};

}  // namespace vozira_kelvo::services::broker_services
