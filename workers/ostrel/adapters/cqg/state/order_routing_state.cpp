/*
 * Keeps the order and fill memory of a session in hash maps keyed by string ids. A status first
 * gets its stable client order id from its chain key, and that id can then serve as the key for
 * both the route and the latest order. Fills have two separate memories, one of ids seen and one
 * of cached contents, each pairing a hash container with a deque that records insertion order.
 * Both halves of a pair must change together, because eviction takes the oldest id from the deque
 * and erases it from the container.
 */
#include "workers/ostrel/adapters/cqg/state/order_routing_state.hpp"

#include <algorithm>

#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

using vozira_shared::utils::trim_white_space;

// Only an absent member is filled: a value that is present wins even when it is zero or an empty
// string.
template <class T>
void take_absent(std::optional<T>& member, const std::optional<T>& cached) {
    if (!member) member = cached;
}

// These members are plain strings with no absent state, so blank text, white space included,
// counts as left out.
void take_blank(std::string& member, const std::string& cached) {
    if (trim_white_space(member).empty()) member = cached;
}

// Every member an update may leave out, taken from the order as last published; the
// update, submit and latency marks belong to this update alone.
void complete_from(Order& order, const Order& cached) {
    take_blank(order.contract_id, cached.contract_id);
    take_blank(order.exchange_update_time, cached.exchange_update_time);
    take_absent(order.api_id, cached.api_id);
    take_absent(order.user_id, cached.user_id);
    take_absent(order.trader_account, cached.trader_account);
    take_absent(order.exchange_name, cached.exchange_name);
    take_absent(order.contract_name, cached.contract_name);
    take_absent(order.contract_date, cached.contract_date);
    take_absent(order.order_id, cached.order_id);
    take_absent(order.broker_order_id, cached.broker_order_id);
    take_absent(order.side, cached.side);
    take_absent(order.qty, cached.qty);
    take_absent(order.price, cached.price);
    take_absent(order.price1, cached.price1);
    take_absent(order.price2, cached.price2);
    take_absent(order.order_type, cached.order_type);
    take_absent(order.time_in_force, cached.time_in_force);
    take_absent(order.canonical_open_close, cached.canonical_open_close);
    take_absent(order.canonical_hedge_flag, cached.canonical_hedge_flag);
    take_absent(order.status, cached.status);
    take_absent(order.status_code, cached.status_code);
    take_absent(order.order_side, cached.order_side);
    take_absent(order.lots, cached.lots);
    take_absent(order.amount_filled, cached.amount_filled);
    take_absent(order.remaining_qty, cached.remaining_qty);
    take_absent(order.average_price, cached.average_price);
    take_absent(order.non_exec_reason, cached.non_exec_reason);
    take_absent(order.original_order_id, cached.original_order_id);
    take_absent(order.good_till_date, cached.good_till_date);
    take_absent(order.open_close, cached.open_close);
    take_absent(order.hedge_flag, cached.hedge_flag);
    take_absent(order.upstream_open_close, cached.upstream_open_close);
    take_absent(order.c_book, cached.c_book);
    take_absent(order.c_strategy, cached.c_strategy);
    take_absent(order.is_fixed_price, cached.is_fixed_price);
    take_absent(order.remarks, cached.remarks);
    take_absent(order.idb, cached.idb);
    take_absent(order.min_volume, cached.min_volume);
    take_absent(order.order_reference, cached.order_reference);
    take_absent(order.related_order_id, cached.related_order_id);
    take_absent(order.auto_close_price, cached.auto_close_price);
    take_absent(order.auto_cancel_time, cached.auto_cancel_time);
    take_absent(order.broker_contract_symbol, cached.broker_contract_symbol);
    take_absent(order.trade_date, cached.trade_date);
    take_absent(order.original_user_id, cached.original_user_id);
    take_absent(order.prev_client_order_id, cached.prev_client_order_id);
    take_absent(order.timestamp, cached.timestamp);
    take_absent(order.insert_time, cached.insert_time);
}

// Drops the oldest entries of a FIFO-bounded memory beyond the limit.
template <class Forget>
void evict_beyond_limit(std::deque<std::string>& order, Forget forget) {
    // The limit itself is allowed: the 20,001st id pushes the oldest one out. The callback runs
    // before pop_front because it receives a reference to the front element.
    while (order.size() > fill_memory_limit) {
        forget(order.front());
        order.pop_front();
    }
}

}  // namespace

std::optional<std::string> order_chain_key(const cqg_ws_envelope::OrderStatus& status) {
    const auto chain = trim_white_space(status.chain_order_id());
    if (chain.empty()) return std::nullopt;
    // Account 17 with chain id " A1 " gives "17:A1". The account prefix keeps equal chain ids of
    // different accounts apart.
    return std::to_string(status.account_id()) + ":" + std::string(chain);
}

std::optional<std::string> CqgOrderRoutingState::stable_client_order_id_for_status(
    const cqg_ws_envelope::OrderStatus& status) {
    if (!status.has_order()) return std::nullopt;
    auto key = order_chain_key(status);
    if (!key) return std::nullopt;
    // A known chain returns its stored id whatever client order id the status carries. If the
    // first status had "C1" and a modify arrives with "C2", the answer is still "C1".
    if (auto found = stable_client_order_ids_.find(*key); found != stable_client_order_ids_.end()) return found->second;
    auto value = std::string(trim_white_space(status.order().cl_order_id()));
    // The chain order id cannot be blank here, since order_chain_key() has already refused that
    // case, so the stored value is never empty.
    if (value.empty()) value = std::string(trim_white_space(status.chain_order_id()));
    stable_client_order_ids_.emplace(std::move(*key), value);
    return value;
}

void CqgOrderRoutingState::upsert(CqgOrderRoute route) {
    // The key is copied first because the route that holds it is moved into the map by the next
    // statement.
    auto key = route.client_order_id;
    routes_.insert_or_assign(std::move(key), std::move(route));
}

// The map's nodes do not move when it grows, so the pointer survives later inserts, but an upsert
// of the same id changes the route it points to.
const CqgOrderRoute* CqgOrderRoutingState::get(std::string_view client_order_id) const {
    auto found = routes_.find(std::string(client_order_id));
    return found == routes_.end() ? nullptr : &found->second;
}

const Order* CqgOrderRoutingState::latest_order(std::string_view client_order_id) const {
    auto found = latest_orders_.find(std::string(client_order_id));
    return found == latest_orders_.end() ? nullptr : &found->second;
}

// Merges the update over the stored order and returns what it stores. If the stored order has a
// quantity of 5 and the update brings only a filled amount of 2, the result has both. An absent
// member therefore cannot clear a stored value.
Order CqgOrderRoutingState::hydrate_and_upsert_order(Order order) {
    if (!order.client_order_id) return order;
    if (auto cached = latest_orders_.find(*order.client_order_id); cached != latest_orders_.end())
        complete_from(order, cached->second);
    latest_orders_.insert_or_assign(*order.client_order_id, order);
    return order;
}

bool CqgOrderRoutingState::register_fill_event(std::string_view fill_event_id) {
    auto id = std::string(trim_white_space(fill_event_id));
    // The insert both tests and records the id, so a second call with the same id returns false,
    // as does an id that is blank after trimming.
    if (id.empty() || !seen_fill_event_ids_.insert(id).second) return false;
    seen_fill_event_order_.push_back(std::move(id));
    evict_beyond_limit(seen_fill_event_order_, [this](const std::string& old) { seen_fill_event_ids_.erase(old); });
    return true;
}

void CqgOrderRoutingState::forget_fill_event(std::string_view fill_event_id) {
    auto id = std::string(trim_white_space(fill_event_id));
    // An id that is not in the set is not in the deque either, so the search below runs only when
    // it will find a match.
    if (seen_fill_event_ids_.erase(id) == 0) return;
    // The id is nearly always the newest one.
    auto found = std::find(seen_fill_event_order_.rbegin(), seen_fill_event_order_.rend(), id);
    // The base of a reverse iterator points one element past the one it refers to, hence the step.
    // In [a, b, c] a match on c has the end as its base, and after std::next the base is c itself.
    seen_fill_event_order_.erase(std::next(found).base());
}

void CqgOrderRoutingState::cache_fill_event(std::string_view fill_event_id, std::uint32_t contract_id, TradeFill fill) {
    auto id = std::string(trim_white_space(fill_event_id));
    if (id.empty()) return;
    auto [entry, inserted] = cached_fills_.insert_or_assign(id, CachedFill{std::move(fill), contract_id});
    // An id cached before gets the new fill and contract id but keeps its place in the eviction
    // order. A second push would list it twice, and evicting the older copy would erase the live
    // entry.
    if (!inserted) return;
    cached_fill_order_.push_back(std::move(id));
    evict_beyond_limit(cached_fill_order_, [this](const std::string& old) { cached_fills_.erase(old); });
}

void CqgOrderRoutingState::replace_cached_fill_event(const std::string& fill_event_id, TradeFill fill) {
    // Only the fill changes; the contract id stored with it and its place in the eviction order
    // stay. The id is not trimmed here, while cache_fill_event() stores trimmed ids.
    if (auto found = cached_fills_.find(fill_event_id); found != cached_fills_.end()) found->second.fill = std::move(fill);
}

}  // namespace ostrel::adapters::cqg
