#pragma once
// The order alerts in memory: every kept alert in its latest version, an index from the
// identifier an order update must carry to the alerts still waiting for one ("watching" and
// "active"), and the running number. Each changing verb gives the versions it made, for its
// caller to emit and persist once the lock is released; nothing here emits, writes or
// waits. Critical sections never throw.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop/domain/trade_dm/order_alert_dm.hpp"
#include "desktop/state/orders_state/seq_counter.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace vozira_kelvo::state {

using domain::trade_dm::OrderAlert;
using domain::trade_dm::OrderAlertResolveReason;
using domain::trade_dm::OrderAlertSnapshot;
using domain::trade_dm::OrderAlertWithSeq;

class OrderAlertState {
public:
    static constexpr std::size_t keep_limit = 1'000;
    // The most alerts kept at all, and so in the trader's file: past it the oldest open
    // ones go too (logged), as the finished ones past `keep_limit` went before them.
    static constexpr std::size_t alert_limit = 10'000;
    static constexpr std::uint64_t min_timeout_ms = 1;
    static constexpr std::uint64_t max_timeout_ms = 60'000;

    // A new "watching" alert from the watched order's fields in `fields`: the match value
    // trimmed, created at `now`, due after the time-out clamped to 1..60,000 ms (the sum
    // saturating), no id yet.
    static OrderAlert build_order_alert(OrderAlert fields, std::uint64_t timeout_ms, std::uint64_t now);

    // Stores the alert as "watching" with its id (action:matchKey:matchValue:createdAtMs:seq),
    // then prunes to the limits.
    OrderAlertWithSeq register_watch(OrderAlert alert);
    // A "watching" alert due at `now` turns "active".
    std::optional<OrderAlertWithSeq> activate_due(std::string_view alert_id, std::uint64_t now);
    // An "active" alert turns "acknowledged".
    std::optional<OrderAlertWithSeq> acknowledge(std::string_view alert_id, std::uint64_t now);
    // Resolves each waiting alert whose identifier the update carries, when the update shows
    // its action took effect: any accepted status for a new order, a cancelled one for a
    // cancellation, the asked price and quantity for an amendment.
    std::vector<OrderAlertWithSeq> resolve_matching_order(const vozira_shared::nats::nats_payload::ostrel::Order& update,
                                                          std::uint64_t now);
    // Resolves each waiting alert of the client order id (trimmed): the broker refused the
    // command it watches.
    std::vector<OrderAlertWithSeq> resolve_refused(std::string_view client_order_id, std::uint64_t now);
    // Resolves an alert that is not resolved yet.
    std::optional<OrderAlertWithSeq> resolve_by_id(std::string_view alert_id, std::uint64_t now,
                                                   OrderAlertResolveReason reason);

    // Every alert by ascending createdAtMs. The lock is held only to take the versions,
    // which are never changed once made: every change of an alert takes a snapshot for its
    // file, and copying a thousand alerts under the lock held up the next order's watch.
    OrderAlertSnapshot snapshot() const;
    // Replaces the whole content with a snapshot read back, keeping its ids, statuses and
    // numbers, pruned to the limits; numbering goes on after the highest of them.
    void hydrate(const OrderAlertSnapshot& snapshot);
    // Empty, numbering from 0 again: no trader's alerts are kept.
    void clear();

private:
    using Index = std::unordered_map<std::string, std::unordered_set<std::string>>;

    OrderAlertWithSeq next_version(OrderAlert alert);
    void upsert_locked(const OrderAlertWithSeq& version);
    void forget_locked(const OrderAlert& alert);
    void prune_locked();
    // Takes the oldest alert of `by_age` out of the store.
    void drop_oldest_locked(std::set<std::pair<std::uint64_t, std::string>>& by_age);
    const OrderAlert* find_locked(std::string_view alert_id) const;

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const OrderAlertWithSeq>> alerts_;
    Index index_;
    // The kept alerts that wait no more, and those that still wait, each oldest first
    // (createdAtMs, then id): pruning takes them from the front, so that at a limit a new
    // alert costs no pass over all of them.
    std::set<std::pair<std::uint64_t, std::string>> finished_;
    std::set<std::pair<std::uint64_t, std::string>> open_;
    SeqCounter seq_;
};

}  // namespace vozira_kelvo::state
