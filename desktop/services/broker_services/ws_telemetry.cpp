/*
 * Turns connection reports about the Zelk worker into a kept status and events for the pages.
 * Worker reports, missed pongs, worker exits and relaunches go through one helper that first
 * writes the kept status and then emits it, so later decisions compare against what was last kept.
 * Bus server changes are emitted without touching the kept status, which lets it be shown again
 * once the server is back. After such a restart a detached coroutine asks the worker for its
 * status and feeds a differing answer into the same path as a normal report.
 */
#include "desktop/services/broker_services/ws_telemetry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "desktop/app/async_runtime.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/broker_services/broker_worker_log.hpp"
#include "desktop/services/broker_services/zelk_event_listeners.hpp"
#include "desktop/services/broker_services/zelk_service.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/orders_services/order_service.hpp"

namespace vozira_kelvo::services::broker_services {

using outbound_events::EmitWsManager;
using state::BrokerWsStatusState;
using state::ConnectionReasonCode;
using state::ConnectionStatus;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;

namespace {

// The state is written before the pages are told, and the event is moved last because its status
// and reason are still read for the update. Only those two fields are kept; anything else in the
// event, such as a relaunch attempt, reaches the pages alone.
void set_and_emit(app::AppHandle& app, ConnectionStatusEvent event) {
    app.state().get<BrokerWsStatusState>().update(event.status, event.reason_code);
    EmitWsManager::emit_status(app, std::move(event));
}

// The status that missed pongs imply, when it differs from the current one.
std::optional<ConnectionStatusEvent> derived_status(std::uint64_t missed_pongs,
                                                    const std::optional<state::WsStatusSnapshot>& current) {
    // Both status and reason must match to count as lost, so a session down for another reason is
    // not revived by a zero count. Missed counts of 1 and 2 change nothing in either direction.
    // For example, counts 2, 3, 4, 1, 0 on a connected session give nothing, disconnected with
    // ping_timeout, nothing, nothing, then connected with pong_recovered. With no status known
    // yet, 3 missed pongs still yield the lost status.
    const state::WsStatusSnapshot lost{ConnectionStatus::disconnected, ConnectionReasonCode::ping_timeout};
    const bool is_lost = current == lost;
    if (missed_pongs >= missed_pong_limit && !is_lost) return ConnectionStatusEvent{lost.status, lost.reason_code};
    if (missed_pongs == 0 && is_lost)
        return ConnectionStatusEvent{ConnectionStatus::connected, ConnectionReasonCode::pong_recovered};
    return std::nullopt;
}

// The Zelk worker's answer on its session taken as its report when it differs from the
// status known (a failure is counted once); nothing changes when it does not answer.
boost::asio::awaitable<void> take_worker_status(app::AppHandle& app, vozira_shared::nats::NatsConnectionManager& bus,
                                                std::string subject, AckWaitParams wait) {
    std::string no_body = "null";
    // The coroutine suspends here while holding app and bus by reference, so both must outlive it.
    // The subject and the wait are its own values and stay valid in its frame.
    auto reply = co_await wait_for_subject_reply(bus, std::move(subject), std::move(no_body), std::move(wait));
    if (!reply) co_return;
    auto status = vozira_shared::json::read_value<ConnectionStatusEvent>(*reply);
    if (!status) {
        worker_log.warn("The Zelk worker's connection status did not read: " + status.error().full_text());
        co_return;
    }
    // The kept status is read after the wait, not before it, so a report that arrived meanwhile is
    // what the answer is compared with. An empty snapshot equals no answer, so a first status is
    // taken.
    const state::WsStatusSnapshot answered{status->status, status->reason_code};
    if (app.state().get<BrokerWsStatusState>().snapshot() == answered) co_return;
    handle_connection_status(app, std::move(status).value());
}

// Asks the Zelk worker for its session's status, while its bus client finds the server
// again; not outside mode `zelk` (no such worker) or before the bus and the mode are known.
void ask_worker_status(app::AppHandle& app, AckWaitParams wait) {
    auto* bus = app.state().try_get<vozira_shared::nats::NatsConnectionManager>();
    auto* config = app.state().try_get<config_services::GeneralConfigService>();
    if (!bus || !config) return;
    // A mode that cannot be read ends the query as quietly as a mode other than `zelk`, since the
    // error is not looked at.
    auto subjects = default_broker_subjects(*config);
    if (!subjects) return;
    // Nothing waits for the result: the caller returns at once and the answer, if it differs,
    // shows up later as an ordinary status event.
    boost::asio::co_spawn(app::async_runtime(),
                          take_worker_status(app, *bus, subjects->ws_conn_status_query(), std::move(wait)),
                          boost::asio::detached);
}

}  // namespace

AckWaitParams worker_status_wait() {
    auto wait = zelk_ack_wait();
    wait.failure_message = "The Zelk worker did not tell its connection status.";
    return wait;
}

ApiError record_websocket_error(BrokerWsStatusState& status, ApiError error) {
    status.update_error(error);
    return error;
}

// Unlike the answer to a status query, a report is taken without comparison, so a repeated status
// is written and emitted again.
void handle_connection_status(app::AppHandle& app, ConnectionStatusEvent event) { set_and_emit(app, std::move(event)); }

void handle_websocket_error(app::AppHandle& app, ApiError error) {
    // The first two steps read the error by reference and must come before it is moved into the
    // record below. The order service is looked up tentatively, and without it the refusal step is
    // skipped while the error is still recorded and emitted.
    marketdata_services::release_refused_contracts(app, error);
    if (auto* orders = app.state().try_get<orders_services::OrderService>()) orders->handle_refusal(error);
    outbound_events::EmitErrorManager::emit_error(
        app, record_websocket_error(app.state().get<BrokerWsStatusState>(), std::move(error)));
}

void handle_ping_stats(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent event) {
    auto telemetry = app.state().get<state::BrokerWsPingState>().update_and_snapshot(event.rtt_ms, event.missed_pongs);
    const auto current = app.state().get<BrokerWsStatusState>().snapshot();
    // Going through set_and_emit makes the next ping see the derived status, so a run of missed
    // pongs is announced once instead of at each report. The status change is emitted ahead of the
    // ping figures that caused it.
    if (auto change = derived_status(event.missed_pongs, current)) set_and_emit(app, std::move(*change));
    EmitWsManager::emit_ping_stats(app, telemetry);
}

void handle_worker_exit(app::AppHandle& app, const std::string& key) {
    const auto zelk = ZelkService::zelk_broker_identity();
    if (key != worker_key(zelk.adapter, zelk.instance)) return;
    const auto current = app.state().get<BrokerWsStatusState>().snapshot();
    // With no status kept there is no session to declare dead. A status already down keeps its own
    // reason, for example disconnected with ping_timeout is not replaced by peer_closed.
    if (!current || current->status == ConnectionStatus::failed || current->status == ConnectionStatus::disconnected)
        return;
    set_and_emit(app, {ConnectionStatus::failed, ConnectionReasonCode::peer_closed});
}

void show_worker_relaunch(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch relaunch) {
    const auto status = relaunch.given_up ? ConnectionStatus::failed : ConnectionStatus::reconnecting;
    set_and_emit(app, {status, ConnectionReasonCode::peer_closed, relaunch});
}

void handle_bus_server_state(app::AppHandle& app, infra::nats_manager::BusServerState state, AckWaitParams wait) {
    using infra::nats_manager::BusServerState;
    switch (state) {
    case BusServerState::died:
        // Emitted directly instead of through set_and_emit, here and when the server is given up:
        // the kept status must remain the worker's last word, because the restart branch shows it
        // again.
        EmitWsManager::emit_status(app, {ConnectionStatus::reconnecting, ConnectionReasonCode::peer_closed});
        return;
    case BusServerState::given_up:
        EmitWsManager::emit_status(app, {ConnectionStatus::failed, ConnectionReasonCode::connect_error});
        return;
    case BusServerState::restarted:
        break;
    }
    // The server may die before the states are in place.
    const auto* status = app.state().try_get<BrokerWsStatusState>();
    const auto last = status ? status->snapshot() : std::nullopt;
    // Shown before the worker is asked, so the pages leave the reconnecting state even if no
    // answer ever comes. A later answer that equals the kept status causes no second event.
    EmitWsManager::emit_status(app, last ? ConnectionStatusEvent{last->status, last->reason_code}
                                         : ConnectionStatusEvent{ConnectionStatus::disconnected, std::nullopt});
    ask_worker_status(app, std::move(wait));
}

void handle_connection_rtt(app::AppHandle& app, const std::string& connection_id,
                           const vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent& event) {
    // Checked and written in one step: a status, error or account change that another task
    // makes to the record meanwhile is never overwritten with an older copy.
    app.state().get<state::BrokerConnectionState>().update(connection_id, [&](state::BrokerConnectionRecord& record) {
        // A ping report that arrives once the connection is no longer connected leaves the
        // record's round-trip time as it was.
        if (record.status == domain::broker_dm::BrokerConnectionStatus::connected) record.rtt_ms = event.rtt_ms;
    });
}

}  // namespace vozira_kelvo::services::broker_services
