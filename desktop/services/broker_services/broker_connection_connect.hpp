#pragma once
// BrokerConnectionConnector: the one road by which a broker connection of mode `vj` becomes
// connected or failed. The connect command and the sign-in's auto-connect both run its core:
// mark the connection connecting, have its driver start the worker and log in, and write the
// outcome into the record, the trading accounts and the log. Around it: the command's checks,
// the listeners and products of a connected connection, the auto-connect of the saved
// connections one at a time, with a progress report after each attempt, and the sign-in's
// restore of the saved connections around it. A live connection whose worker ends on its
// own is connected again on a new worker, a bounded number of times.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/broker_services/connection_event_listeners.hpp"
#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"
#include "desktop/services/broker_services/worker_relaunch.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"

namespace vozira_kelvo::services::broker_services {

// What the connect flow works on.
struct BrokerConnectDeps {
    state::BrokerConnectionState& connections;
    OstrelRuntimeSupervisor& runtimes;
    state::TradingAccountState& accounts;
    state::BrokerCredentialsStore& credentials;
    state::BrokerMetadataState& broker_metadata;
    BrokerConnectionService& service;  // the signed-in user and the user's file
    ConnectionEventListeners& listeners;
    config_services::GeneralConfigService& config;  // the mode's product scope
};

// Runs before a connection is marked connecting; an error stops the connect there.
using Preconnect = std::function<Result<std::monostate, ApiError>(const BrokerConnectionRecord&)>;
// Runs after each attempt of the auto-connect.
using ConnectProgress = std::function<void()>;

class BrokerConnectionConnector {
public:
    // `app` receives the progress events of the sign-in; `relaunch_pause` follows a failed
    // start of an ended worker.
    BrokerConnectionConnector(app::AppHandle& app, BrokerConnectDeps deps,
                              std::chrono::milliseconds relaunch_pause = std::chrono::seconds(1))
        : app_(app), deps_(deps), relaunches_(relaunch_pause) {}

    // The worker of `key` ended on its own. When it is the worker of a live connection of
    // the signed-in trader, the connection is connected again as the connect command does
    // it (a new worker, its login, listeners and products), at most `worker_relaunch_limit`
    // times within `worker_relaunch_window`. The record shows each start as connecting, and
    // the bound spent as failed.
    void relaunch_ended_worker(const std::string& key);

    // The connect command: the signed-in user (VJ_AUTH_REQUIRED), the connection (VJ0003),
    // its stored password (VJ0014 naming it when none, and the file rewritten), the trade
    // listeners, the core, the listeners and products of the connected connection, and the
    // file rewritten. Returns the connected record.
    Task<BrokerConnectionRecord> connect_connection(std::string connection_id);

    // The core. Only the status fields change, so a change another task made to the record
    // meanwhile (a new password) stays; a connection removed meanwhile is not brought back,
    // and its new session is taken down again (VJ0003).
    Task<BrokerConnectionRecord> connect_connection_with_deps_after_preconnect(std::string connection_id,
                                                                             BrokerConnectionCredentials credentials,
                                                                             Preconnect preconnect);

    // The six listeners of a connected connection, then its products within the mode's
    // scope merged into the metadata, whose loading mark is false meanwhile (and true
    // again after, also when the load failed).
    Task<std::monostate> handle_connected_runtime_side_effects(BrokerConnectionRecord record);

    // The get-products command: every product of a live connection (VJ0003 when it is not
    // active), merged into the metadata and returned.
    Task<std::vector<Product>> connection_products(std::string connection_id);

    // Every saved connection whose password is stored, one after the other by display name
    // and then id; `progress` after each attempt. The connected records, in that order.
    boost::asio::awaitable<std::vector<BrokerConnectionRecord>>
    auto_connect_loaded_connections_with_deps_and_emit_with_preconnect(std::string username, Preconnect preconnect,
                                                                       ConnectProgress progress);
    // The same with the sign-in's hooks: the trade listeners first (a failure only logged),
    // and the progress event of stage connections_connecting after each attempt.
    boost::asio::awaitable<std::vector<BrokerConnectionRecord>> auto_connect_loaded_connections_with_deps(
        std::string username);

    // The sign-in's restore of the user's saved connections (`username` as typed): the file
    // read, every earlier runtime ended and the records replaced (a failure of either ends
    // the restore), stages adapter_starting and adapter_ready, the auto-connect, the
    // listeners and products of each connection it connected (a failure only logged, the
    // next one follows), the records saved for the signed-in user, stage startup_settled.
    Task<std::monostate> load_for_username(std::string username);

private:
    // The products of a connected connection within the mode's scope, merged into the metadata.
    Task<std::monostate> load_connected_products(const BrokerConnectionRecord& record);
    // The connection whose worker has `key`, if any.
    std::optional<std::string> connection_of_worker(const std::string& key) const;
    void show_relaunch(const std::string& connection_id,
                       vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch relaunch);

    app::AppHandle& app_;
    BrokerConnectDeps deps_;
    WorkerRelauncher relaunches_;
};

}  // namespace vozira_kelvo::services::broker_services
