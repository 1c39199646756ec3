/*
 * Takes broker connections from a stored record to a live session and writes the outcome back. The
 * connect command, the sign-in and the restart of an ended worker meet in one core, which runs a
 * preconnect hook, marks the record connecting, awaits the runtime and then marks it connected or
 * failed. Listeners and products follow only for a connected record, and the user's file is saved
 * after them. Other tasks may change the shared records during a co_await, so the code works on
 * copies and writes single fields back through update callbacks.
 */
#include "desktop/services/broker_services/broker_connection_connect.hpp"

#include "desktop/domain/broker_dm/broker_error_codes.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;
namespace dm = domain::broker_dm;
using dm::BrokerConnectionStatus;
using dm::kind_name;

namespace {

constexpr vozira_shared::utils::Logger connect_log{"vozira_kelvo::broker_connection::connect"};

// Serves both an id that was unknown from the start and a connection removed while it was
// connecting, so callers see the same error for either.
ApiError not_found(const std::string& connection_id) {
    return ApiError::from_code(dm::connection_unknown_code)
        .with_msg("Broker connection '" + connection_id + "' not found");
}

// Only logs; whether the failure also ends the flow is up to the caller, and the sign-in path
// mostly carries on after it.
void log_failure(std::string_view message, const BrokerConnectionRecord& record, const ApiError& error) {
    connect_log.warn(message, {{"connection_id", record.connection_id},
                               {"adapter_kind", kind_name(record.adapter_kind)},
                               {"error_code", error.error_code},
                               {"error_msg", error.error_msg}});
}

}  // namespace

Task<BrokerConnectionRecord> BrokerConnectionConnector::connect_connection_with_deps_after_preconnect(
    std::string connection_id, BrokerConnectionCredentials credentials, Preconnect preconnect) {
    auto record = deps_.connections.get(connection_id);
    if (!record) co_return not_found(connection_id);
    connect_log.info("VJ broker connect requested", {{"connection_id", record->connection_id},
                                                     {"adapter_kind", kind_name(record->adapter_kind)},
                                                     {"display_name", record->display_name}});
    // Runs before any status is written, so a refusal here leaves the stored record exactly as it
    // was.
    if (auto ready = preconnect(*record); !ready) co_return std::move(ready).error();

    deps_.connections.update(connection_id, [](BrokerConnectionRecord& stored) {
        stored.status = BrokerConnectionStatus::connecting;
        stored.last_error.reset();
    });
    // The copy in hand gets the same two changes as the stored record, since the copy is what the
    // runtime is given.
    record->status = BrokerConnectionStatus::connecting;
    record->last_error.reset();
    auto runtime = co_await deps_.runtimes.connect(*record, credentials);

    if (!runtime) {
        const auto& error = runtime.error();
        log_failure("VJ broker connect failed", *record, error);
        // Accounts listed by an earlier session of this connection must not outlast the failed
        // attempt.
        deps_.accounts.clear_broker_connection(connection_id);
        deps_.connections.update(connection_id, [&](BrokerConnectionRecord& stored) {
            stored.status = BrokerConnectionStatus::failed;
            // credentials_ready is left alone, and the auto-connect selects by that flag and not
            // by enabled, so a failed connection is tried again at the next sign-in.
            stored.enabled = false;
            stored.rtt_ms.reset();
            stored.last_error = error.display_text();
        });
        // The error is moved out only now, because the log and the record above still read it
        // through the reference.
        co_return std::move(runtime).error();
    }

    const auto rtt = runtime->rtt_ms ? std::to_string(*runtime->rtt_ms) : std::string("none");
    connect_log.info("VJ broker connect succeeded", {{"connection_id", connection_id},
                                                     {"adapter_kind", kind_name(record->adapter_kind)},
                                                     {"rtt_ms", rtt}});
    deps_.accounts.set_source_accounts(dm::BrokerConnectionSource{connection_id, record->broker_username},
                                       runtime->accounts);
    // Filled only when the update finds the record, so an empty value afterwards means the
    // connection was removed during the connect. It also takes the stored record as it is now,
    // including changes made by others meanwhile, instead of the older copy.
    std::optional<BrokerConnectionRecord> connected;
    deps_.connections.update(connection_id, [&](BrokerConnectionRecord& stored) {
        stored.status = BrokerConnectionStatus::connected;
        stored.credentials_ready = true;
        stored.enabled = true;
        stored.rtt_ms = runtime->rtt_ms;
        stored.discovered_accounts = runtime->accounts;
        stored.last_error.reset();
        connected = stored;
    });
    if (!connected) {
        // Removed while it connected: no broker session may live on for it.
        deps_.accounts.clear_broker_connection(connection_id);
        (void)co_await deps_.runtimes.disconnect(connection_id);
        co_return not_found(connection_id);
    }
    co_return std::move(*connected);
}

// Works on a record that is already connected. A listener error returns before the loading mark is
// touched, so the mark is not left false by it.
Task<std::monostate> BrokerConnectionConnector::handle_connected_runtime_side_effects(BrokerConnectionRecord record) {
    if (auto listening = deps_.listeners.ensure_connected_listeners(record); !listening) co_return listening;
    deps_.broker_metadata.set_loading_complete(false);
    auto loaded = co_await load_connected_products(record);
    // Set back whatever the outcome: while the mark stays false the product snapshot never
    // asks the connection again, so one failed load would leave the catalogue empty for good.
    deps_.broker_metadata.set_loading_complete(true);
    co_return loaded;
}

Task<std::monostate> BrokerConnectionConnector::load_connected_products(const BrokerConnectionRecord& record) {
    auto mode = deps_.config.get_mode();
    // The mode is read before the status is checked, so a config error is reported even for a
    // record that is not connected.
    if (!mode) co_return std::move(mode).error();
    // Judges the record as passed in, not the stored one; a record in another state counts as
    // success with nothing loaded.
    if (record.status != BrokerConnectionStatus::connected) co_return std::monostate{};
    // Limited to the mode's preload roots, unlike connection_products, which asks for the products
    // without a scope.
    auto products = co_await deps_.runtimes.load_products_scoped(record.connection_id, mode->cqg_preload_roots);
    if (!products) co_return std::move(products).error();
    merge_products_into_global_metadata(deps_.broker_metadata, *products);
    co_return std::monostate{};
}

Task<std::vector<Product>> BrokerConnectionConnector::connection_products(std::string connection_id) {
    auto products = co_await deps_.runtimes.load_products(connection_id);
    // A failed load leaves the metadata as it was, and the error goes back to the caller
    // unchanged.
    if (products) merge_products_into_global_metadata(deps_.broker_metadata, *products);
    co_return products;
}

Task<BrokerConnectionRecord> BrokerConnectionConnector::connect_connection(std::string connection_id) {
    auto user = deps_.service.current_vozira_username();
    if (!user) co_return std::move(user).error();
    // A copy taken before the connect; it supplies the broker user name and the name shown in the
    // password error.
    const auto record = deps_.connections.get(connection_id);
    if (!record) co_return not_found(connection_id);
    auto password = deps_.credentials.load_password(*user, connection_id);
    if (!password) co_return std::move(password).error();
    // Two levels: the result says whether the store could be read, the optional inside whether it
    // holds a password. Only the second case clears credentials_ready, so a store that cannot be
    // read does not mark the password as missing.
    if (!*password) {
        deps_.connections.update(connection_id, [](BrokerConnectionRecord& stored) { stored.credentials_ready = false; });
        // Saved at once, since this path returns before the save at the end; should the save fail,
        // its error takes the place of the missing-password one.
        if (auto persisted = deps_.service.persist_for_current_user(); !persisted) co_return std::move(persisted).error();
        co_return ApiError::from_code(dm::password_missing_code)
            .with_msg("Broker password is not configured for '" + record->display_name + "'");
    }
    BrokerConnectionCredentials credentials{record->broker_username, std::move(**password)};
    // Here the hook's error is passed through, so the command stops when the trade listeners
    // cannot be registered; the sign-in's hook logs the same error and goes on.
    Preconnect trade_listeners = [this](const BrokerConnectionRecord& r) {
        return deps_.listeners.ensure_trade_realtime_listeners_preconnected(r);
    };
    auto connected = co_await connect_connection_with_deps_after_preconnect(connection_id, std::move(credentials),
                                                                            std::move(trade_listeners));
    if (!connected) co_return connected;
    // Runs on the record returned by the core, whose connected status lets the product load go
    // ahead.
    auto effects = co_await handle_connected_runtime_side_effects(*connected);
    if (!effects) co_return std::move(effects).error();
    if (auto persisted = deps_.service.persist_for_current_user(); !persisted) co_return std::move(persisted).error();
    co_return connected;
}

asio::awaitable<std::vector<BrokerConnectionRecord>>
BrokerConnectionConnector::auto_connect_loaded_connections_with_deps_and_emit_with_preconnect(std::string username,
                                                                                             Preconnect preconnect,
                                                                                             ConnectProgress progress) {
    // The loop runs over this sorted copy, so records added later are not visited. One that was
    // removed meanwhile is still tried, and the core answers it with the not-found error.
    auto records = deps_.connections.all_records();
    dm::sort_by_display_name(records);
    std::vector<BrokerConnectionRecord> connected;
    for (const auto& record : records) {
        if (!record.credentials_ready) continue;
        auto password = deps_.credentials.load_password(username, record.connection_id);
        if (!password) {
            log_failure("VJ broker credential load failed during login auto-connect", record, password.error());
            continue;
        }
        // Clears the flag in memory only; load_for_username saves the records once all attempts
        // are over. The next sign-in then skips this connection until its flag is set again.
        if (!*password) {
            deps_.connections.update(record.connection_id, [](BrokerConnectionRecord& stored) {
                stored.credentials_ready = false;
                stored.last_error = "Broker password is not configured for this connection";
            });
            continue;
        }
        BrokerConnectionCredentials credentials{record.broker_username, std::move(**password)};
        // The hook is copied, not moved, because every later round needs it too. Awaiting inside
        // the loop is what keeps the connects one at a time.
        auto attempt = co_await connect_connection_with_deps_after_preconnect(record.connection_id,
                                                                              std::move(credentials), preconnect);
        // Called before the outcome is looked at, so failed attempts report progress as well;
        // connections skipped above do not.
        progress();
        if (attempt) connected.push_back(std::move(*attempt));
        else log_failure("VJ broker auto-connect failed during login restore", record, attempt.error());
    }
    co_return connected;
}

asio::awaitable<std::vector<BrokerConnectionRecord>> BrokerConnectionConnector::auto_connect_loaded_connections_with_deps(
    std::string username) {
    Preconnect trade_listeners = [this](const BrokerConnectionRecord& record) -> Result<std::monostate, ApiError> {
        auto listening = deps_.listeners.ensure_trade_realtime_listeners_preconnected(record);
        if (!listening)
            log_failure("VJ broker pre-connect trade listener registration failed during login restore", record,
                        listening.error());
        // Success is returned whatever the registration gave, so a listener failure does not keep
        // the connection from being tried during sign-in.
        return std::monostate{};
    };
    ConnectProgress report = [this] {
        emit_login_startup_status(app_, domain::auth_dm::LoginStartupStage::connections_connecting, deps_.connections);
    };
    co_return co_await auto_connect_loaded_connections_with_deps_and_emit_with_preconnect(
        std::move(username), std::move(trade_listeners), std::move(report));
}

Task<std::monostate> BrokerConnectionConnector::load_for_username(std::string username) {
    using domain::auth_dm::LoginStartupStage;
    // Passed without a move, since the auto-connect below needs the name again.
    auto records = deps_.service.load_for_username(username);
    if (!records) co_return std::move(records).error();
    // Must finish before the auto-connect, which reads its connections from the state replaced
    // here.
    auto replaced = co_await deps_.service.replace_all_with_runtime_cleanup(std::move(*records));
    if (!replaced) co_return replaced;
    emit_login_startup_status(app_, LoginStartupStage::adapter_starting, deps_.connections);
    emit_login_startup_status(app_, LoginStartupStage::adapter_ready, deps_.connections);

    auto connected = co_await auto_connect_loaded_connections_with_deps(username);
    // Starts only after every connection has been tried, so listeners and products of the first
    // one wait for the last attempt. For three connections the order is connect 1, 2, 3, then the
    // follow-up of those that succeeded.
    for (auto& record : connected) {
        auto effects = co_await handle_connected_runtime_side_effects(record);
        if (!effects)
            log_failure("VJ broker post-connect initialization failed during login auto-connect", record,
                        effects.error());
    }
    // Stores what the attempts changed, such as cleared credentials_ready flags. If the save
    // fails, the settled stage is not sent.
    if (auto persisted = deps_.service.persist_for_current_user(); !persisted) co_return persisted;
    emit_login_startup_status(app_, LoginStartupStage::startup_settled, deps_.connections);
    co_return std::monostate{};
}

void BrokerConnectionConnector::relaunch_ended_worker(const std::string& key) {
    // A key that fits no current record, for example after the connection was removed, is ignored.
    auto connection = connection_of_worker(key);
    if (!connection) return;
    const auto id = std::move(*connection);
    // The callbacks hold their own copy of the id but a plain pointer to this connector, so the
    // connector has to outlive a relaunch in progress.
    RelaunchPlan plan{
        .wanted =
            [this, id] {
                // Both must hold: a signed-in user, and a driver and runtime that still resolve
                // for this id. Signing out or dropping the runtime therefore makes a restart
                // unwanted.
                return static_cast<bool>(deps_.service.current_vozira_username()) &&
                       static_cast<bool>(deps_.runtimes.resolve_driver_and_runtime(id));
            },
        .start_again = [this, id]() -> asio::awaitable<Result<std::monostate, ApiError>> {
            // Goes through the full command, so the password is loaded afresh and a change to it
            // since the last connect takes effect.
            auto connected = co_await connect_connection(id);
            if (!connected) co_return std::move(connected).error();
            co_return std::monostate{};
        },
        .show = [this, id](vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch relaunch) {
            show_relaunch(id, relaunch);
        },
    };
    relaunches_.relaunch(app_.state().get<BrokerWorkerSupervisor>(), key, std::move(plan));
}

std::optional<std::string> BrokerConnectionConnector::connection_of_worker(const std::string& key) const {
    // The key cannot be turned back into an id here, so it is built anew from each record's
    // adapter kind and id and compared.
    for (const auto& record : deps_.connections.all_records())
        if (worker_key(kind_name(record.adapter_kind), record.connection_id) == key) return record.connection_id;
    return std::nullopt;
}

void BrokerConnectionConnector::show_relaunch(const std::string& connection_id,
                                              vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch relaunch) {
    deps_.connections.update(connection_id, [&](BrokerConnectionRecord& stored) {
        // Cleared in both cases, because the measured time belonged to the worker that ended.
        stored.rtt_ms.reset();
        if (!relaunch.given_up) {
            stored.status = BrokerConnectionStatus::connecting;
            return;
        }
        stored.status = BrokerConnectionStatus::failed;
        // One more than the limit, counting the stop that came after the last permitted restart: a
        // limit of 3 gives "stopped 4 times".
        stored.last_error = "The broker worker stopped " + std::to_string(relaunch.limit + 1) +
                            " times in a short while and was not started again; connect to start it.";
    });
}

}  // namespace vozira_kelvo::services::broker_services
