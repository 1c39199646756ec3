#pragma once
// The order store: the latest accepted version of every order the workers reported, each
// with the number it was given when accepted, under its order key. Nothing is written to
// disk; the order-update handling is the only writer, and the entries go only when the
// trader changes (the numbers keep running).

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/domain/trade_dm/sequenced.hpp"
#include "desktop/dtos/orders_dtos/order_dto.hpp"
#include "desktop/state/orders_state/seq_counter.hpp"

namespace vozira_kelvo::state {

using domain::trade_dm::OrderWithSeq;
using vozira_shared::nats::nats_payload::ostrel::Order;
using vozira_shared::nats::nats_payload::ostrel::OrderListEvent;

using vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus;

// An order in one of these statuses (filled, cancelled in any way, expired, rejected,
// completed) has ended: nothing the broker does to it comes after.
bool is_terminal_status(CanonicalOrderStatus status);

// The epoch milliseconds of a time text (trimmed): RFC 3339 with an offset, else a date and
// time without one ("2024-05-01 10:00:00.500", "2024-05-01T10:00:00") taken as UTC; none
// for a blank or unreadable text. Digits below the millisecond are dropped.
std::optional<std::int64_t> parse_order_time_ms(std::string_view text);

// The latest of the order's exchange update, last update, submit, insert and event times
// that read as times; none when none does.
std::optional<std::int64_t> order_update_time(const Order& order);

class OrderState {
public:
    // "client_order_id:" and the trimmed client order id, else "order_id:" and the trimmed
    // order id, else none.
    static std::optional<std::string> order_key(const Order& order);

    // Numbers the order and stores it under its key, replacing the version there; none
    // (nothing stored, no number taken) for an order without a key or one that does not
    // supersede the stored version: a live status against an ended order (an ended one
    // always replaces a live one), else one with an earlier update time, or none against a
    // stored time; a repeat is stored again. Of two versions with the same time, the one
    // further along (more filled) wins, then a fixed order of their contents, whatever
    // order they arrived in.
    std::optional<OrderWithSeq> store(Order order);

    // The order stored under the trimmed client order id; none for a blank id.
    std::optional<OrderWithSeq> find_by_client_order_id(std::string_view client_order_id) const;

    // Every stored order by ascending seq.
    dtos::orders_dtos::OrderSnapshot snapshot() const;

    // The stored live orders (without an ended status) that the broker's order list names
    // by neither id (both trimmed) and whose stored version arrived before the list's
    // session was authenticated, by ascending seq. An order heard of since then is known to
    // the broker, whatever the list says; a version without its arrival mark is never
    // taken as gone.
    std::vector<OrderWithSeq> missing_from(const OrderListEvent& list) const;

    // Every order removed; the next number stays.
    void clear();

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, OrderWithSeq> orders_;
    SeqCounter seq_;
};

}  // namespace vozira_kelvo::state
