/*
 * Follows order commands from a registered watch to an alert that falls due, is acknowledged or is
 * resolved. A change copies the stored record, edits the copy and passes it to next_version, which
 * numbers and stores it. upsert_locked and forget_locked keep four containers in step: alerts by
 * id, open alerts by the identifier they watch, and open and finished ones by age. The public
 * calls that touch this state take the mutex themselves; next_version and the helpers ending in
 * _locked rely on it being held.
 */
#include "desktop/state/orders_state/order_alert_state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <utility>

#include "desktop/state/orders_state/order_state.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace {

constexpr vozira_shared::utils::Logger alert_state_log{"vozira_kelvo::state::orders_state"};

namespace dm = domain::trade_dm;
using dm::OrderAlertAction;
using dm::OrderAlertMatchKey;
using dm::OrderAlertStatus;
using vozira_shared::json::wire_string;
using vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus;
using vozira_shared::nats::nats_payload::ostrel::Order;

// Open alerts are the ones an order update can still resolve; acknowledged and resolved ones count
// as finished and are the first to be pruned.
bool is_open(OrderAlertStatus status) {
    return status == OrderAlertStatus::watching || status == OrderAlertStatus::active;
}

// The key's name goes in front, so the same text used as a client order id and as an original
// order id stays two entries.
std::string index_key(OrderAlertMatchKey key, std::string_view value) {
    return std::string(wire_string(key)) + ":" + std::string(value);
}

// The update's identifier trimmed, none when absent or blank.
std::optional<std::string_view> identifier(const Order& update, OrderAlertMatchKey key) {
    const auto& text = key == OrderAlertMatchKey::client_order_id ? update.client_order_id : update.original_order_id;
    if (!text) return std::nullopt;
    auto trimmed = vozira_shared::utils::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The statuses that show the broker took an order or an amendment in.
bool accepted_status(CanonicalOrderStatus status) {
    return status == CanonicalOrderStatus::working || is_terminal_status(status);
}

bool cancelled_status(CanonicalOrderStatus status) {
    using enum CanonicalOrderStatus;
    return status == cancelled || status == bal_cancelled || status == cancel_held_order || status == external_cancelled;
}

// The order's limit price: its first price text, else the older single price.
std::optional<double> order_price(const Order& update) {
    if (update.price1) {
        const auto text = vozira_shared::utils::trim_white_space(*update.price1);
        double value = 0;
        const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number: '101.5x' is not read as 101.5 but falls through to
        // the single price.
        if (failed == std::errc{} && end == text.data() + text.size()) return value;
    }
    return update.price;
}

bool same_price(double a, double b) {
    // The tolerance grows with the price: about 0.00002 at 20000, and never below 0.000000001 for
    // prices under 1.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Whether the update shows the watched action took effect. The broker sends an order's
// current state again after every reconnection, so a status alone proves nothing for a
// command on a known order: a cancellation shows as a cancelled order, an amendment as the
// price and quantity it asked for. An amendment's alert read back from a file written
// before it kept them has only the status to go by.
bool shows_effect(const OrderAlert& alert, const Order& update) {
    // The caller must have checked that the update has a status.
    const auto status = *update.status;
    switch (alert.action) {
        case OrderAlertAction::submit: return accepted_status(status);
        case OrderAlertAction::cancel: return cancelled_status(status);
        case OrderAlertAction::amend: break;
    }
    // Each value the alert kept must match. With 100.5 and 3 lots expected, a working order at
    // 100.5 with 2 lots leaves the alert open, and so does an update without a price.
    if (!accepted_status(status)) return false;
    if (alert.expected_price) {
        const auto price = order_price(update);
        if (!price || !same_price(*price, *alert.expected_price)) return false;
    }
    return !alert.expected_lots || update.lots == alert.expected_lots;
}

}  // namespace

OrderAlert OrderAlertState::build_order_alert(OrderAlert fields, std::uint64_t timeout_ms, std::uint64_t now) {
    OrderAlert alert = std::move(fields);
    // Left blank here, since register_watch makes the id.
    alert.alert_id.clear();
    alert.status = OrderAlertStatus::watching;
    // Trimmed the way identifier() trims an update's id, because the two are later compared
    // exactly.
    alert.match_value = std::string(vozira_shared::utils::trim_white_space(alert.match_value));
    alert.created_at_ms = now;
    const auto timeout = std::clamp(timeout_ms, min_timeout_ms, max_timeout_ms);
    // Compared by subtraction so that the sum cannot overflow; a deadline past the counter's
    // largest value is held at that value.
    alert.deadline_ms = now > SeqCounter::largest - timeout ? SeqCounter::largest : now + timeout;
    alert.triggered_at_ms.reset();
    alert.acknowledged_at_ms.reset();
    alert.resolved_at_ms.reset();
    alert.resolve_reason.reset();
    alert.latest_status.reset();
    return alert;
}

// Needs the write lock, so versions are numbered in the order they are stored.
OrderAlertWithSeq OrderAlertState::next_version(OrderAlert alert) {
    OrderAlertWithSeq version{seq_.take(), std::move(alert)};
    upsert_locked(version);
    return version;
}

OrderAlertWithSeq OrderAlertState::register_watch(OrderAlert alert) {
    std::unique_lock lock(mutex_);
    alert.status = OrderAlertStatus::watching;
    alert.resolve_reason.reset();
    alert.triggered_at_ms.reset();
    alert.acknowledged_at_ms.reset();
    alert.resolved_at_ms.reset();
    const auto seq = seq_.next();
    // The creation time and the sequence number tell apart alerts that watch the same order for
    // the same action, even within one millisecond.
    alert.alert_id = std::string(wire_string(alert.action)) + ":" + std::string(wire_string(alert.match_key)) + ":" +
                     alert.match_value + ":" + std::to_string(alert.created_at_ms) + ":" + std::to_string(seq);
    auto version = next_version(std::move(alert));
    prune_locked();
    return version;
}

// The pointer leads into the stored version and is good only under the lock and until that alert
// is stored again or dropped, which is why callers copy the record before changing it.
const OrderAlert* OrderAlertState::find_locked(std::string_view alert_id) const {
    auto found = alerts_.find(std::string(alert_id));
    return found == alerts_.end() ? nullptr : &found->second->alert;
}

std::optional<OrderAlertWithSeq> OrderAlertState::activate_due(std::string_view alert_id, std::uint64_t now) {
    std::unique_lock lock(mutex_);
    auto* alert = find_locked(alert_id);
    // Due from the deadline itself on. Only a watching alert passes, so a second call for the same
    // alert returns none.
    if (!alert || alert->status != OrderAlertStatus::watching || alert->deadline_ms > now) return std::nullopt;
    auto changed = *alert;
    changed.status = OrderAlertStatus::active;
    changed.triggered_at_ms = now;
    return next_version(std::move(changed));
}

std::optional<OrderAlertWithSeq> OrderAlertState::acknowledge(std::string_view alert_id, std::uint64_t now) {
    std::unique_lock lock(mutex_);
    auto* alert = find_locked(alert_id);
    // A watching alert cannot be acknowledged before it has become active.
    if (!alert || alert->status != OrderAlertStatus::active) return std::nullopt;
    auto changed = *alert;
    changed.status = OrderAlertStatus::acknowledged;
    changed.acknowledged_at_ms = now;
    return next_version(std::move(changed));
}

std::vector<OrderAlertWithSeq> OrderAlertState::resolve_matching_order(const Order& update, std::uint64_t now) {
    std::vector<OrderAlertWithSeq> resolved;
    if (!update.status) return resolved;
    std::unique_lock lock(mutex_);
    // The ids are copied out first, because storing a resolved alert erases it from the very index
    // sets they come from.
    std::vector<std::string> candidates;
    for (auto key : {OrderAlertMatchKey::client_order_id, OrderAlertMatchKey::original_order_id}) {
        auto id = identifier(update, key);
        if (!id) continue;
        auto set = index_.find(index_key(key, *id));
        if (set != index_.end()) candidates.insert(candidates.end(), set->second.begin(), set->second.end());
    }
    for (const auto& alert_id : candidates) {
        auto* alert = find_locked(alert_id);
        // An alert whose order is named but whose effect is not shown yet stays open and indexed,
        // waiting for a later update.
        if (!alert || !is_open(alert->status) || identifier(update, alert->match_key) != alert->match_value ||
            !shows_effect(*alert, update))
            continue;
        auto changed = *alert;
        changed.status = OrderAlertStatus::resolved;
        changed.resolve_reason = OrderAlertResolveReason::expected_status;
        changed.latest_status = update.status;
        changed.resolved_at_ms = now;
        resolved.push_back(next_version(std::move(changed)));
    }
    return resolved;
}

std::vector<OrderAlertWithSeq> OrderAlertState::resolve_refused(std::string_view client_order_id, std::uint64_t now) {
    std::vector<OrderAlertWithSeq> resolved;
    const auto id = vozira_shared::utils::trim_white_space(client_order_id);
    if (id.empty()) return resolved;
    std::unique_lock lock(mutex_);
    std::vector<std::string> refused;
    // Walks every alert, since the index knows an alert only by its match key, and one that
    // watches the original order id can carry this client order id too. Ids are gathered first so
    // that the map is not written during the walk.
    for (const auto& [alert_id, version] : alerts_)
        if (is_open(version->alert.status) && version->alert.client_order_id == id) refused.push_back(alert_id);
    for (const auto& alert_id : refused) {
        // Cannot be null: the id was just read from the map under this same lock, and next_version
        // replaces entries without removing any.
        auto changed = *find_locked(alert_id);
        changed.status = OrderAlertStatus::resolved;
        changed.resolve_reason = OrderAlertResolveReason::send_failed;
        changed.resolved_at_ms = now;
        resolved.push_back(next_version(std::move(changed)));
    }
    return resolved;
}

std::optional<OrderAlertWithSeq> OrderAlertState::resolve_by_id(std::string_view alert_id, std::uint64_t now,
                                                                OrderAlertResolveReason reason) {
    std::unique_lock lock(mutex_);
    auto* alert = find_locked(alert_id);
    // Unlike an order update, this also resolves an acknowledged alert. One already resolved keeps
    // its first reason and time.
    if (!alert || alert->status == OrderAlertStatus::resolved) return std::nullopt;
    auto changed = *alert;
    changed.status = OrderAlertStatus::resolved;
    changed.resolve_reason = reason;
    changed.latest_status.reset();
    changed.resolved_at_ms = now;
    return next_version(std::move(changed));
}

void OrderAlertState::upsert_locked(const OrderAlertWithSeq& version) {
    const auto& alert = version.alert;
    // Must come before the new version is stored: the old status and creation time say which
    // containers hold the alert. Otherwise an alert that was just resolved would stay in the open
    // set and the index.
    if (auto* stored = find_locked(alert.alert_id)) forget_locked(*stored);
    if (is_open(alert.status)) {
        index_[index_key(alert.match_key, alert.match_value)].insert(alert.alert_id);
        open_.emplace(alert.created_at_ms, alert.alert_id);
    } else {
        finished_.emplace(alert.created_at_ms, alert.alert_id);
    }
    // A new object rather than an edit in place, so a snapshot that took the old pointer can go on
    // reading it without the lock.
    alerts_.insert_or_assign(alert.alert_id, std::make_shared<const OrderAlertWithSeq>(version));
}

// Takes the stored version out of the index or the finished ones, as its status puts it.
void OrderAlertState::forget_locked(const OrderAlert& alert) {
    if (!is_open(alert.status)) {
        finished_.erase({alert.created_at_ms, alert.alert_id});
        return;
    }
    open_.erase({alert.created_at_ms, alert.alert_id});
    auto set = index_.find(index_key(alert.match_key, alert.match_value));
    if (set == index_.end()) return;
    set->second.erase(alert.alert_id);
    // Empty sets go too, or the index would keep an entry for every order ever watched.
    if (set->second.empty()) index_.erase(set);
}

// Needs a non-empty set, and the one that matches its alerts' status: forget_locked picks the set
// to erase from by status, and the loops in prune_locked end only because that set shrinks.
void OrderAlertState::drop_oldest_locked(std::set<std::pair<std::uint64_t, std::string>>& by_age) {
    // A copy, because forget_locked erases the element it is read from.
    const auto id = by_age.begin()->second;
    auto found = alerts_.find(id);
    forget_locked(found->second->alert);
    alerts_.erase(found);
}

// Finished alerts go first, oldest first, until keep_limit is met; open ones go only past
// alert_limit. Were the limits 3 and 5, four open and two finished alerts would lose both finished
// ones and stay at four.
void OrderAlertState::prune_locked() {
    while (alerts_.size() > keep_limit && !finished_.empty()) drop_oldest_locked(finished_);
    if (alerts_.size() <= alert_limit) return;
    // Read before the loop below removes the very alerts the warning reports.
    const auto oldest = open_.begin()->first;
    const auto over = alerts_.size() - alert_limit;
    while (alerts_.size() > alert_limit) drop_oldest_locked(open_);
    alert_state_log.warn("[OrderAlert] " + std::to_string(over) + " open alerts dropped past the limit of " +
                         std::to_string(alert_limit) + ", the oldest created at " + std::to_string(oldest) + " ms");
}

OrderAlertSnapshot OrderAlertState::snapshot() const {
    std::vector<std::shared_ptr<const OrderAlertWithSeq>> versions;
    OrderAlertSnapshot out;
    {
        std::shared_lock lock(mutex_);
        versions.reserve(alerts_.size());
        for (const auto& [id, version] : alerts_) versions.push_back(version);
        // Read under the same lock as the versions, so the number belongs to exactly this set of
        // alerts.
        out.last_seq = seq_.last_seq();
    }
    // Put in order by reference and copied once: sorting the copies moved each record many
    // times over.
    std::ranges::stable_sort(versions, {}, [](const auto& v) { return v->alert.created_at_ms; });
    out.alerts.reserve(versions.size());
    for (const auto& version : versions) out.alerts.push_back(*version);
    return out;
}

void OrderAlertState::hydrate(const OrderAlertSnapshot& snapshot) {
    std::unique_lock lock(mutex_);
    // All four are emptied together: an id left in an age set without its alert would break
    // drop_oldest_locked, which expects to find it.
    alerts_.clear();
    index_.clear();
    finished_.clear();
    open_.clear();
    auto next = SeqCounter::after(snapshot.last_seq);
    for (const auto& version : snapshot.alerts) {
        // Stored directly rather than through next_version, so each alert keeps the number it was
        // saved with. Of two entries with the same id, the later one stays.
        upsert_locked(version);
        // Counting goes on past the highest number seen: with a last_seq of 7 and an alert
        // numbered 9, it continues after 9.
        next = std::max(next, SeqCounter::after(version.seq));
    }
    seq_.reset(next);
    // The snapshot may hold more alerts than the limits allow.
    prune_locked();
}

void OrderAlertState::clear() {
    std::unique_lock lock(mutex_);
    alerts_.clear();
    index_.clear();
    finished_.clear();
    open_.clear();
    seq_.reset();
}

}  // namespace vozira_kelvo::state
