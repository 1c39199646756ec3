#pragma once
// The order alerts at work: a watch registered for each outright order action sent, one
// time-out task per watch that raises it when no expected update came first, the trader's
// acknowledgement and manual resolution. Every new version is emitted on
// "trade:order-alerts" and the signed-in trader's "order-alerts.json" (beside
// broker_connections.json) marked due: one task, started by the first change, queues the
// whole snapshot 100 ms later, so the changes of that while cost one copy and one write,
// taken off the order's path. What the trader dismissed (acknowledged or resolved by hand)
// is written before the answer, so that it is not raised again after a crash; a change of
// trader and the service's end queue a due snapshot at once. The file is read when a trader's
// session is stored and emptied from memory at logout; without a trader, alerts live in
// memory only, and a time-out of an earlier trader changes nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/orders_services/alert_persist_writer.hpp"
#include "desktop/state/orders_state/order_alert_state.hpp"
#include "desktop/state/orders_state/order_state.hpp"
#include "desktop/state/settings_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::orders_services {

using domain::trade_dm::OrderAlertWithSeq;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::string_view order_alerts_file_name = "order-alerts.json";

// The client order id an outright action names, as given.
std::string_view client_order_id_of(const vozira_shared::nats::nats_payload::ostrel::OutrightOrderAction& action);

// The alert fields an outright action gives (action, match key and value, the watched
// order's identity); `known` is the stored order of the client order id for an amendment
// or cancellation. None for a blank client order id.
std::optional<domain::trade_dm::OrderAlert> watched_fields(
    const vozira_shared::nats::nats_payload::ostrel::OutrightOrderAction& action,
    const std::optional<vozira_shared::nats::nats_payload::ostrel::Order>& known);

class OrderAlertService {
public:
    OrderAlertService(app::AppHandle& app, state::OrderAlertState& alerts, const state::OrderState& orders,
                      const state::SettingsState& settings);
    ~OrderAlertService();
    OrderAlertService(const OrderAlertService&) = delete;
    OrderAlertService& operator=(const OrderAlertService&) = delete;

    // The trader's alerts: read from their file (none without one), watches restarted,
    // overdue ones raised. An unreadable file is renamed aside and fails with OR0001; the
    // trader then starts with no alerts.
    Result<std::monostate, ApiError> load_for_trader(std::string_view username);
    // The trader's last snapshot written (within a bound) and the alerts emptied.
    void close_trader();

    // The new watch's id, or none for a blank client order id.
    std::optional<std::string> register_outright_watch(
        const vozira_shared::nats::nats_payload::ostrel::OutrightOrderAction& action);
    void resolve_send_failed(std::string_view alert_id);
    void resolve_for_order_update(const vozira_shared::nats::nats_payload::ostrel::Order& update);
    // The watches of the order's commands the broker refused, resolved.
    std::vector<OrderAlertWithSeq> resolve_refused(std::string_view client_order_id);
    std::optional<OrderAlertWithSeq> acknowledge(std::string_view alert_id);
    std::optional<OrderAlertWithSeq> resolve_manual(std::string_view alert_id);
    domain::trade_dm::OrderAlertSnapshot snapshot() const { return alerts_.snapshot(); }

private:
    struct Life;

    // Emits each version in turn, then persists once; nothing for none.
    void publish(std::span<const OrderAlertWithSeq> versions);
    void publish(const std::optional<OrderAlertWithSeq>& version);
    void persist_snapshot_best_effort();
    // Queues the snapshot for the trader's file when a change left it due; under
    // `trader_mutex_`, shared or alone.
    void queue_due_snapshot_locked();
    // Queues a due snapshot and waits (within a bound) until it is written; under
    // `trader_mutex_`.
    void write_now_locked();
    // Renames the unreadable file to "<name>.corrupt-<epoch ms>", so no write replaces it
    // unseen; gives the error back.
    static ApiError set_aside(const std::filesystem::path& file, ApiError error);
    void spawn_timeout(std::string alert_id, std::uint64_t deadline_ms);
    void on_deadline(const std::string& alert_id, std::uint64_t generation);

    app::AppHandle& app_;
    state::OrderAlertState& alerts_;
    const state::OrderState& orders_;
    const state::SettingsState& settings_;
    AlertPersistWriter writer_;
    // The trader's file and the trader's turn: taken shared by every change, alone by a
    // change of trader, so no change of one trader lands in the next one's alerts.
    mutable std::shared_mutex trader_mutex_;
    std::optional<std::filesystem::path> trader_file_;
    std::uint64_t generation_ = 0;
    std::atomic<bool> snapshot_due_ = false;
    std::shared_ptr<Life> life_;
};

}  // namespace vozira_kelvo::services::orders_services
