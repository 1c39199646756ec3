/*
 * Gathers the ids of reported orders between authentication and the first position packet, then
 * publishes them once. The optional open_ is the whole state: set means gathering, empty means
 * that orders and position packets are ignored until the next authenticated(). The mutex guards
 * it.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/order_list.hpp"

#include <string>

#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::zelk {

namespace {

constexpr vozira_shared::utils::Logger list_log{"ostrel::adapters::zelk::order_list"};

}  // namespace

void OrderList::authenticated() {
    std::lock_guard lock(mutex_);
    // Replaces an unfinished list, so ids of an earlier session cannot mix in; the time is that of
    // the start.
    open_ = List{now_ms_(), {}, {}};
}

void OrderList::order(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    using vozira_shared::utils::non_blank;
    std::lock_guard lock(mutex_);
    if (!open_) return;
    // Checked before adding: a list may hold exactly 100,000 ids, and the next order record drops
    // it whole.
    if (open_->client_order_ids.size() >= limit || open_->order_ids.size() >= limit) {
        list_log.warn("the back-end's order list is longer than the worker keeps; it is not published",
                      {{"limit", std::to_string(limit)}});
        open_.reset();
        return;
    }
    if (auto id = non_blank(order.client_order_id)) open_->client_order_ids.push_back(std::move(*id));
    if (auto id = non_blank(order.order_id)) open_->order_ids.push_back(std::move(*id));
}

void OrderList::positions() {
    std::optional<List> whole;
    {
        std::lock_guard lock(mutex_);
        // Taking the list out under the lock makes later position packets find nothing, and lets
        // publish_ run without the mutex held.
        whole.swap(open_);
    }
    if (!whole) return;
    list_log.info("the back-end's order list is whole",
                  {{"client_order_ids", std::to_string(whole->client_order_ids.size())},
                   {"order_ids", std::to_string(whole->order_ids.size())}});
    publish_(std::move(*whole));
}

void OrderList::abandon() {
    std::lock_guard lock(mutex_);
    open_.reset();
}

}  // namespace ostrel::adapters::zelk
