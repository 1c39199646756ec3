/*
 * Maps CQG order statuses to Order records, stores them in the session's routing state and
 * publishes them as JSON on the order topic. For each status the route is stored first, then the
 * order is hydrated and stored, and the stored result is what gets logged and published. The
 * topics come from trade_publishing and may be null, which stops publishing but not the storing or
 * logging. FailedFills is the one piece here shared between threads, and it guards its list with a
 * mutex.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/orders.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger orders_log{"ostrel::adapters::cqg::ws_event_handler::orders"};

// Log fields take plain text, so an absent value is written as "none" to keep the field present in
// each line.
std::string text_or_none(const std::optional<std::string>& text) { return text.value_or("none"); }
std::string flag(bool value) { return value ? "true" : "false"; }

// Metadata entries without a symbol are left out instead of being marked, so the list can be
// shorter than the metadata: symbols A and B with an unnamed entry between them give "[A,B]". No
// symbols at all gives "[]".
std::string metadata_symbols(const cqg_ws_envelope::OrderStatus& status) {
    std::string out = "[";
    for (const auto& metadata : status.contract_metadata()) {
        if (!metadata.has_contract_symbol()) continue;
        if (out.size() > 1) out += ",";
        out += metadata.contract_symbol();
    }
    return out + "]";
}

// Writes the info line for each stored order, whether it came from a snapshot or a live update;
// the is_snapshot field tells which. `order` must be the hydrated one, since the contract fields
// are logged as they stand after hydration.
void log_order(const std::string& broker_instance, const std::string& stable, const Order& order,
               const cqg_ws_envelope::OrderStatus& status) {
    const bool snapshot = status.has_is_snapshot() && status.is_snapshot();
    orders_log.info("CQG order snapshot cached for downstream contract-path hydration",
                    {{"broker_instance", broker_instance},
                     {"stable_client_order_id", stable},
                     {"contract_id", order.contract_id},
                     {"exchange_name", text_or_none(order.exchange_name)},
                     {"contract_name", text_or_none(order.contract_name)},
                     {"contract_date", text_or_none(order.contract_date)},
                     {"broker_contract_symbol", text_or_none(order.broker_contract_symbol)},
                     {"is_snapshot", flag(snapshot)}});
    // An id that begins with CQG and one backslash counts as a placeholder. The extra warning then
    // records CQG's numeric contract id, the chain id and the metadata symbols, from which the
    // contract can be traced.
    if (!order.contract_id.starts_with("CQG\\")) return;
    orders_log.warn("CQG order mapped with placeholder contract id",
                    {{"broker_instance", broker_instance},
                     {"stable_client_order_id", stable},
                     {"contract_id", order.contract_id},
                     {"cqg_contract_id", std::to_string(status.order().contract_id())},
                     {"chain_order_id", status.chain_order_id()},
                     {"is_snapshot", flag(snapshot)},
                     {"metadata_contract_symbols", metadata_symbols(status)}});
}

}  // namespace

// Publisher threads and the session task may call in at the same time, so the list is touched only
// under the lock. Ids are not checked for duplicates and keep the order in which they were added.
void FailedFills::add(std::string fill_event_id) {
    std::lock_guard lock(mutex_);
    ids_.push_back(std::move(fill_event_id));
}

// Hands over the whole list and leaves an empty one in a single locked step, so an id added
// meanwhile is either in this result or kept for the next call. Each id is therefore returned once
// per add, and a second call straight after gives an empty list.
std::vector<std::string> FailedFills::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(ids_, {});
}

// Keeps the address of `events`, not a copy, so the publisher must outlive the returned value. A
// missing subject leaves its topic null, which is tested before each order is published.
TradePublishing trade_publishing(const EventPublisher& events, const std::optional<std::string>& order_subject,
                                 const std::optional<std::string>& fill_subject) {
    TradePublishing publishing;
    publishing.events = &events;
    if (order_subject) publishing.orders = EventPublisher::prompt_topic(*order_subject, "CQG trade-order publish failed");
    if (fill_subject) publishing.fills = EventPublisher::prompt_topic(*fill_subject, "CQG trade-fill publish failed");
    return publishing;
}

// Says nothing for a message with neither snapshot statuses nor completions, which keeps ordinary
// live updates out of this log. The total still counts every status, so a message that mixes 3
// snapshot statuses with 2 live ones logs 5 and 3.
void log_trade_order_snapshot_progress(const std::string& broker_instance, const ServerMsg& message) {
    std::size_t snapshots = 0;
    for (const auto& status : message.order_statuses())
        if (status.has_is_snapshot() && status.is_snapshot()) ++snapshots;
    if (snapshots == 0 && message.trade_snapshot_completions_size() == 0) return;
    // One group per completion, holding the subscription id and its scope numbers: subscription 7
    // with scopes 1 and 2 is written "[{7:[1,2]}]".
    std::string scopes = "[";
    for (const auto& completion : message.trade_snapshot_completions()) {
        if (scopes.size() > 1) scopes += ",";
        scopes += "{" + std::to_string(completion.subscription_id()) + ":[";
        for (int i = 0; i < completion.subscription_scopes_size(); ++i)
            scopes += (i ? "," : "") + std::to_string(completion.subscription_scopes(i));
        scopes += "]}";
    }
    orders_log.info("CQG trade-order snapshot progress",
                    {{"broker_instance", broker_instance},
                     {"total_order_statuses", std::to_string(message.order_statuses_size())},
                     {"snapshot_order_statuses", std::to_string(snapshots)},
                     {"snapshot_completion_scopes", scopes + "]"}});
}

void log_order_request_rejects(const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderRequestReject>& rejects,
                               const std::string& broker_instance) {
    for (const auto& reject : rejects)
        orders_log.warn("CQG outright-order request rejected before order status update",
                        {{"broker_instance", broker_instance},
                         {"request_id", std::to_string(reject.request_id())},
                         {"reject_code", std::to_string(reject.reject_code())},
                         {"detail", reject.has_details() ? reject.details().text() : "none"}});
}

// A status that has no stable id or cannot be mapped is skipped alone, and the ones after it are
// still handled. Statuses are not merged: two for the same order in one message are stored and
// published separately, the later one last.
void process_order_updates(const StatusList& statuses, const TradeEventContext& context) {
    for (const auto* entry : statuses) {
        const auto& status = *entry;
        auto stable = context.routes.stable_client_order_id_for_status(status);
        if (!stable) continue;
        auto mapped = map_order_status(status, context.contracts, context.accounts, *stable);
        if (!mapped) continue;
        // Stamped before the order is stored, so the copy kept in the routing state is given the
        // same send time as the published one.
        mapped->order.latency.sent_to_nats_ms = static_cast<std::uint64_t>(context.unix_time_millis());
        context.routes.upsert(std::move(mapped->route));
        // The order returned here replaces the mapped one, which has been moved from. Using the
        // result for both the log and the event keeps them in line with what the routing state
        // holds.
        auto order = context.routes.hydrate_and_upsert_order(std::move(mapped->order));
        log_order(context.broker_instance, *stable, order, status);
        const auto& publishing = context.publishing;
        // Checked only after storing and logging, so a session without an order subject still has
        // its routes and latest orders.
        if (publishing.events && publishing.orders)
            publishing.events->publish(publishing.orders, vozira_shared::json::write_text(order));
    }
}

}  // namespace ostrel::adapters::cqg
