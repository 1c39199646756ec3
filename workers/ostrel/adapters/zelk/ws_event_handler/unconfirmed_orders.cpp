/*
 * Holds the order commands written on the current connection, oldest first, until an order record
 * confirms them. written() takes the ids it needs from the command's own text, confirmed() removes
 * matching entries, and connection_lost() or an overfull list sends the rest to report(). The list
 * is shared under one mutex, which is released before a report, so the callback may call back into
 * this object without a deadlock.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/unconfirmed_orders.hpp"

#include <algorithm>
#include <optional>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::error::ApiError;
using vozira_shared::error::ErrorCode;

constexpr vozira_shared::utils::Logger orders_log{"ostrel::adapters::zelk::unconfirmed_orders"};

// Gives null for a null value, a non-object, a missing key or a non-string, so calls can be
// chained unchecked. The pointer leads into the parsed value and ends with it.
const std::string* text_of(const json::JsonValue* value, std::string_view key) {
    const auto* object = value ? value->get_if<json::JsonObject>() : nullptr;
    const auto* member = object ? object->find(key) : nullptr;
    return member ? member->get_if<std::string>() : nullptr;
}

}  // namespace

void UnconfirmedOrders::written(std::string_view command_text) {
    auto frame = json::parse(command_text);
    if (!frame) return;  // the worker's own frame: always JSON
    const auto* guid = text_of(&*frame, "request_guid");
    const auto* event = text_of(&*frame, "event");
    const auto* data = frame->get_if<json::JsonObject>() ? frame->get_if<json::JsonObject>()->find("data") : nullptr;
    // An add is known by its client order id; control and amend data carry only "order_id", which
    // is tried second.
    std::string_view id_name = "client_order_id";
    const auto* id = text_of(data, id_name);
    if (!id) {
        id_name = "order_id";
        id = text_of(data, id_name);
    }
    // Frames that name no order, such as a ping with null data, are not tracked.
    if (!guid || !event || !id) return;
    // "user:trade_order:strategy:add" contains ":strategy:" and gets OR1100. The ids are copied
    // since the frame ends with this call; id_name and the code are views of literals and stay
    // valid.
    Written order{*guid, id_name, *id, event->find(":strategy:") != std::string::npos ? "OR1100" : "OR1000"};
    std::optional<Written> overflow;
    {
        std::lock_guard lock(mutex_);
        orders_.push_back(std::move(order));
        // The 1025th entry pushes out the oldest, leaving 1024.
        if (orders_.size() > limit) {
            overflow = std::move(orders_.front());
            orders_.pop_front();
        }
    }
    if (overflow) report(*overflow);
}

void UnconfirmedOrders::confirmed(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    // Both ids are compared whichever name the command used, so one record can clear an add and a
    // later amend of the same order.
    auto names = [&order](const Written& w) { return w.id == order.client_order_id || w.id == order.order_id; };
    std::lock_guard lock(mutex_);
    orders_.erase(std::remove_if(orders_.begin(), orders_.end(), names), orders_.end());
}

void UnconfirmedOrders::connection_lost() {
    std::deque<Written> lost;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole list at once means that a second call finds nothing and no order is
        // reported twice.
        lost.swap(orders_);
    }
    for (const auto& order : lost) report(order);
}

std::size_t UnconfirmedOrders::size() const {
    std::lock_guard lock(mutex_);
    return orders_.size();
}

void UnconfirmedOrders::report(const Written& order) const {
    orders_log.warn("ZELK order written but not confirmed before its connection ended; outcome unknown",
                    {{"request_guid", order.request_guid}, {order.id_name, order.id}});
    auto error = ApiError::from_code(ErrorCode::unchecked(order.code))
                     .with_msg("ZELK websocket connection ended before the back-end confirmed the order; "
                               "its outcome is unknown")
                     .with_var("request_guid", order.request_guid)
                     .with_var(order.id_name, order.id);
    // An empty std::function would throw when called; without a callback the warning above is all
    // that remains.
    if (report_) report_(error);
}

}  // namespace ostrel::adapters::zelk
