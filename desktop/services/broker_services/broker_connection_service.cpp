/*
 * Carries a broker connection through its life across three places: the record in memory, the
 * password in the credential store and the signed-in user's file. A change reaches the record
 * state and is then written out together with all other records by one shared persist step.
 * Creating a connection and replacing a password take their earlier steps back when that write
 * fails; disconnecting and removing do not. A disconnect starts with the live runtime and changes
 * the accounts and the record only after that has succeeded. The shared metadata is cleared after
 * the records have changed, because the decision is read from them.
 */
#include "desktop/services/broker_services/broker_connection_service.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::broker_services {

namespace {

namespace asio = boost::asio;
using domain::broker_dm::BrokerConnectionStatus;
using domain::broker_dm::OstrelKind;
using infra::persistence::dtos::BrokerConnectionsFile;
using vozira_shared::error::ErrorCode;
using vozira_shared::json::wire_string;
using vozira_shared::utils::trim_white_space;

constexpr vozira_shared::utils::Logger connection_log{"vozira_kelvo::broker_connection"};

// The connection codes are not the catalogue's: no user action, the message set here, and
// for the checks of a new connection a key of the code and the reason.
ApiError vj_error(std::string_view code, std::string message, std::optional<std::string> key = std::nullopt) {
    auto error = ApiError::from_code(ErrorCode::unchecked(code)).with_msg(std::move(message));
    if (key) return std::move(error).with_key(std::move(*key));
    return error;
}

ApiError not_found(const std::string& connection_id) {
    return vj_error("VJ0003", "Broker connection '" + connection_id + "' not found");
}

// The first fault of a new connection's values, in the order the trader is told of them.
std::optional<ApiError> creation_fault(const BrokerConnectionCreateRequest& req) {
    // The blank tests look at trimmed text, so a name of three spaces fails like an empty one. The
    // sign-in, the adapter kind and the connection count are checked by the caller before this.
    if (trim_white_space(req.display_name).empty())
        return vj_error("VJ0001", "Display name is required", "VJ0001.displayNameRequired");
    if (trim_white_space(req.broker_username).empty())
        return vj_error("VJ0001", "Broker username is required", "VJ0001.brokerUsernameRequired");
    // Trimming serves this test only: the password later goes to the store as given, outer blanks
    // included.
    if (trim_white_space(req.broker_password).empty())
        return vj_error("VJ0014", "Broker password is required", "VJ0014.brokerPasswordRequired");
    // Has to come before the host and port tests, which both read through the optional.
    if (!req.api_endpoint)
        return vj_error("VJ0016", "CQG WebAPI host and port are required", "VJ0016.hostPortRequired");
    if (trim_white_space(req.api_endpoint->ip).empty())
        return vj_error("VJ0016", "Broker API host is required", "VJ0016.hostRequired");
    if (req.api_endpoint->port == 0)
        return vj_error("VJ0016", "Broker API port must be greater than 0", "VJ0016.portInvalid");
    return std::nullopt;
}

// The display name's characters as they may stand in an id.
std::string slug_of(std::string_view display_name) {
    // Example: "__EU - Desk 1" is mapped to "--eu---desk-1", trimmed to "eu---desk-1" and
    // collapsed to "eu--desk-1".
    std::string mapped;
    for (std::size_t at = 0; at < display_name.size();) {
        const auto decoded = vozira_shared::utils::decode_utf8(display_name, at);
        // A byte that starts no valid UTF-8 sequence is stepped over singly, so a damaged name
        // still yields a slug from its readable characters.
        if (!decoded) {
            ++at;
            continue;
        }
        at += decoded->length;
        const char32_t c = decoded->code_point;
        // A character that fits none of these three cases leaves no trace, not even a separator:
        // "Désir" becomes "dsir".
        if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z')) mapped += static_cast<char>(c);
        else if (c >= U'A' && c <= U'Z') mapped += static_cast<char>(c - U'A' + U'a');
        else if (c == U'-' || c == U'_' || vozira_shared::utils::is_white_space(c)) mapped += '-';
    }
    const auto first = mapped.find_first_not_of('-');
    // A name without a single ASCII letter or digit ends here, and the id is then built from the
    // bare kind. The return also keeps npos out of the length computed below.
    if (first == std::string::npos) return {};
    const std::string_view trimmed = std::string_view(mapped).substr(first, mapped.find_last_not_of('-') - first + 1);
    // One pass: three separators in a row leave two.
    std::string slug;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        slug += trimmed[i];
        if (trimmed[i] == '-' && i + 1 < trimmed.size() && trimmed[i + 1] == '-') ++i;
    }
    return slug;
}

}  // namespace

std::string build_unique_connection_id(const state::BrokerConnectionState& connections, std::string_view display_name) {
    const std::string kind(wire_string(OstrelKind::cqg));
    const std::string slug = slug_of(display_name);
    const std::string base = slug.empty() ? kind : kind + "-" + slug;
    std::string candidate = base;
    // With "cqg-desk" and "cqg-desk-2" taken, the loop settles on "cqg-desk-3". The id is not
    // reserved by this: it counts as taken only once the caller has put its record into the state.
    for (unsigned n = 2; connections.get(candidate); ++n) candidate = kind + "-" + slug + "-" + std::to_string(n);
    return candidate;
}

std::vector<BrokerConnectionRecord> BrokerConnectionService::list_connections() const {
    // A copy is sorted, so the order kept in the state does not change.
    auto records = deps_.connections.all_records();
    domain::broker_dm::sort_by_display_name(records);
    return records;
}

Result<BrokerConnectionRecord, ApiError> BrokerConnectionService::create_connection(
    const BrokerConnectionCreateRequest& req) {
    // Asked before anything else because the password is stored under this name; without a sign-in
    // nothing has been touched yet.
    auto user = current_vozira_username();
    if (!user) return std::move(user).error();
    if (req.adapter_kind != OstrelKind::cqg)
        return vj_error("VJ0018", "Ostrel '" + std::string(wire_string(req.adapter_kind)) + "' is not supported in VJ yet",
                        "VJ0018.unsupportedAdapterKind");
    // The limit is tested before the new record is added: with eight stored the ninth is refused,
    // with seven the eighth still goes in.
    if (deps_.connections.all_records().size() >= max_broker_connections)
        return vj_error("VJ0002", "Maximum broker connection count reached", "VJ0002.maxConnectionsReached");
    if (auto fault = creation_fault(req)) return std::move(*fault);

    BrokerConnectionRecord record;
    record.display_name = trim_white_space(req.display_name);
    // Needs the display name already trimmed. The id ties the record to its credential, so both
    // are stored under this same value.
    record.connection_id = build_unique_connection_id(deps_.connections, record.display_name);
    record.adapter_kind = OstrelKind::cqg;
    record.broker_username = trim_white_space(req.broker_username);
    record.api_endpoint.emplace(std::string(trim_white_space(req.api_endpoint->ip)), req.api_endpoint->port);
    record.environment = req.environment;
    record.status = BrokerConnectionStatus::configured;
    // Saved before the record enters the state, so a refusal by the credential store leaves
    // nothing to undo.
    if (auto saved = deps_.credentials.save_password(*user, record.connection_id, req.broker_password); !saved)
        return std::move(saved).error();

    record.credentials_ready = true;
    deps_.connections.upsert(record);
    if (auto persisted = persist_for_current_user(); !persisted) {
        // Takes both earlier steps back. The outcome of the credential deletion is ignored, and
        // the caller gets the error of the failed write.
        deps_.connections.remove(record.connection_id);
        (void)deps_.credentials.delete_password(*user, record);
        return std::move(persisted).error();
    }
    return record;
}

Result<BrokerConnectionRecord, ApiError> BrokerConnectionService::save_password(
    const BrokerConnectionCredentialsUpdateRequest& req) {
    auto user = current_vozira_username();
    if (!user) return std::move(user).error();
    // Stays unchanged as the copy to put back; the edits below go to a second copy.
    const auto before = deps_.connections.get(req.connection_id);
    if (!before) return not_found(req.connection_id);

    std::optional<std::string> previous;
    // Has to be read before the save below overwrites it. An unreadable former password does not
    // block the replacement: `previous` then stays empty, which tells restore_password to delete
    // rather than to save.
    if (auto loaded = deps_.credentials.load_password(*user, req.connection_id); loaded) {
        previous = std::move(*loaded);
    } else {
        connection_log.warn("Broker password overwrite is proceeding without a readable previous credential",
                            {{"connection_id", before->connection_id},
                             {"adapter_kind", wire_string(before->adapter_kind)},
                             {"error_code", loaded.error().error_code},
                             {"error_msg", loaded.error().error_msg}});
    }
    if (auto saved = deps_.credentials.save_password(*user, req.connection_id, req.broker_password); !saved)
        return std::move(saved).error();

    auto updated = *before;
    updated.credentials_ready = true;
    // A new password also wipes the last error. The status and the enabled flag stay as they were,
    // since nothing here connects.
    updated.last_error.reset();
    deps_.connections.upsert(updated);
    if (auto persisted = persist_for_current_user(); !persisted) {
        // The record goes back first, then the password. When the password cannot be put back,
        // that error is returned in place of the write error.
        deps_.connections.upsert(*before);
        if (auto undone = restore_password(*user, *before, previous); !undone) return std::move(undone).error();
        return std::move(persisted).error();
    }
    return updated;
}

Result<std::monostate, ApiError> BrokerConnectionService::restore_password(const std::string& user,
                                                                           const BrokerConnectionRecord& record,
                                                                           const std::optional<std::string>& previous) {
    // An empty `previous` means that no former password could be read, so undoing the replacement
    // means removing the new one.
    if (previous) return deps_.credentials.save_password(user, record.connection_id, *previous);
    return deps_.credentials.delete_password(user, record);
}

asio::awaitable<Result<BrokerConnectionRecord, ApiError>> BrokerConnectionService::disconnect_connection_with_deps(
    std::string connection_id) {
    // This copy is taken before the wait and written back whole after it, so a change made to the
    // record by others meanwhile is overwritten. The id is taken by value because it must outlive
    // the suspension.
    auto record = deps_.connections.get(connection_id);
    if (!record) co_return not_found(connection_id);
    auto down = co_await deps_.runtimes.disconnect(connection_id);
    // Leaves before the first change: record and accounts still describe the connection whose
    // runtime could not be taken down.
    if (!down) co_return std::move(down).error();
    record->status = BrokerConnectionStatus::disconnected;
    record->enabled = false;
    record->rtt_ms.reset();
    record->discovered_accounts.clear();
    record->last_error.reset();
    deps_.accounts.clear_broker_connection(connection_id);
    deps_.connections.upsert(*record);
    co_return std::move(*record);
}

asio::awaitable<Result<BrokerConnectionRecord, ApiError>> BrokerConnectionService::disconnect_connection(
    std::string connection_id) {
    auto record = co_await disconnect_connection_with_deps(std::move(connection_id));
    if (!record) co_return record;
    // Has to follow the upsert made by the disconnect; before it, this record could still count as
    // connected and keep the metadata alive.
    clear_vj_metadata_if_no_live_cqg_connection();
    // A failed write is reported, but the connection stays disconnected in memory; the file
    // catches up with the next save that succeeds.
    if (auto persisted = persist_for_current_user(); !persisted) co_return std::move(persisted).error();
    co_return record;
}

asio::awaitable<Result<std::string, ApiError>> BrokerConnectionService::remove_connection(std::string connection_id) {
    auto user = current_vozira_username();
    if (!user) co_return std::move(user).error();
    // Fetched before the record is dropped, because its adapter kind is needed to stop the worker
    // and the record itself to delete the credential.
    const auto existing = deps_.connections.get(connection_id);
    (void)co_await disconnect_connection_with_deps(connection_id);
    // No broker session may live on for a connection the trader removed.
    if (existing) deps_.runtimes.stop_worker(existing->adapter_kind, connection_id);
    // For an unknown id the disconnect's error was discarded above, and the call ends here with
    // VJ0003, before metadata, credentials or file are touched.
    if (auto removed = remove_connection_with_state(connection_id); !removed) co_return std::move(removed).error();
    clear_vj_metadata_if_no_live_cqg_connection();
    if (existing) {
        if (auto deleted = deps_.credentials.delete_password(*user, *existing); !deleted)
            co_return std::move(deleted).error();
    }
    if (auto persisted = persist_for_current_user(); !persisted) co_return std::move(persisted).error();
    co_return std::string("success");
}

Result<std::monostate, ApiError> BrokerConnectionService::remove_connection_with_state(
    const std::string& connection_id) {
    if (!deps_.connections.remove(connection_id)) return not_found(connection_id);
    return std::monostate{};
}

Result<std::monostate, ApiError> BrokerConnectionService::persist_for_current_user() const {
    auto user = current_vozira_username();
    if (!user) return std::move(user).error();
    auto file = infra::persistence::user_scoped_path_for_username(deps_.paths, *user, BrokerConnectionsFile::file_name);
    if (!file) return std::move(file).error();
    // Each save keeps the former file among the backups, so a damaged file is never the
    // only copy of a trader's connections.
    const infra::persistence::JsonFileRepo<BrokerConnectionsFile> repo(std::move(*file));
    // The whole list is written each time, so a record changed in memory but not yet saved goes
    // out with whichever save comes next.
    return repo.persist_with_backup(BrokerConnectionsFile::from_records(deps_.connections.all_records()));
}

Result<std::string, ApiError> BrokerConnectionService::current_vozira_username() const {
    if (auto user = deps_.sessions.username()) return std::move(*user);
    return vj_error("VJ_AUTH_REQUIRED", "Vozira Kelvo login is required before persisting broker connections");
}

Result<std::vector<BrokerConnectionRecord>, ApiError> BrokerConnectionService::load_for_username(
    std::string_view username) const {
    auto file = infra::persistence::user_scoped_path_for_username(deps_.paths, username, BrokerConnectionsFile::file_name);
    if (!file) return std::move(file).error();
    auto loaded = infra::persistence::load_from_file<BrokerConnectionsFile>(*file);
    if (!loaded) return std::move(loaded).error();
    // Two layers are told apart: a failed load has returned above, while a load that succeeded
    // without content gives an empty list and no error.
    if (!*loaded) return std::vector<BrokerConnectionRecord>{};
    return (*loaded)->to_records();
}

asio::awaitable<Result<std::monostate, ApiError>> BrokerConnectionService::replace_all_with_runtime_cleanup(
    std::vector<BrokerConnectionRecord> records) {
    if (auto down = co_await deps_.runtimes.disconnect_all(); !down) co_return down;
    // Has to run before the records are replaced, since the ids whose accounts are dropped are
    // read from the old ones.
    clear_trading_accounts_for_records();
    deps_.connections.replace_all(std::move(records));
    // Judged by the new records: when one of them is a connected cqg connection, the metadata
    // stays.
    clear_vj_metadata_if_no_live_cqg_connection();
    co_return std::monostate{};
}

void BrokerConnectionService::clear_trading_accounts_for_records() {
    for (const auto& record : deps_.connections.all_records()) deps_.accounts.clear_broker_connection(record.connection_id);
}

void BrokerConnectionService::clear_vj_metadata_if_no_live_cqg_connection() {
    const auto records = deps_.connections.all_records();
    // One connected cqg record is enough to keep the metadata of both states, however many others
    // are disconnected; an empty list clears them.
    const bool live = std::any_of(records.begin(), records.end(), [](const auto& r) {
        return r.adapter_kind == OstrelKind::cqg && r.status == BrokerConnectionStatus::connected;
    });
    if (live) return;
    deps_.broker_metadata.clear();
    deps_.contract_metadata.clear();
}

}  // namespace vozira_kelvo::services::broker_services
