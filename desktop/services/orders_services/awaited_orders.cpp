/*
 * Keeps, under one mutex, which worker each awaited client order id was sent to. Ids are trimmed
 * the same way on entry and on removal, so padded and plain forms meet.
 */
#include "desktop/services/orders_services/awaited_orders.hpp"

#include <utility>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::orders_services {

void AwaitedOrders::expect(std::string worker, std::string_view client_order_id) {
    auto id = vozira_shared::utils::non_blank(client_order_id);
    if (!id) return;
    std::lock_guard lock(mutex_);
    // A further action on the same order replaces the worker, so an id belongs to one worker at a
    // time.
    workers_.insert_or_assign(std::move(*id), std::move(worker));
}

void AwaitedOrders::forget(std::string_view client_order_id) {
    auto id = vozira_shared::utils::non_blank(client_order_id);
    if (!id) return;
    std::lock_guard lock(mutex_);
    workers_.erase(*id);
}

void AwaitedOrders::seen(const vozira_shared::nats::nats_payload::ostrel::Order& update) {
    if (update.client_order_id) forget(*update.client_order_id);
}

std::vector<std::string> AwaitedOrders::take(std::string_view worker) {
    std::vector<std::string> ids;
    std::lock_guard lock(mutex_);
    std::erase_if(workers_, [&](const auto& entry) {
        if (entry.second != worker) return false;
        // Copied before the predicate returns true, since the entry is then erased.
        ids.push_back(entry.first);
        return true;
    });
    return ids;
}

}  // namespace vozira_kelvo::services::orders_services
