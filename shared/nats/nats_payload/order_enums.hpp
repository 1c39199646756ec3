/*
 * Defines the enumerations that order records share, each paired with a `wire_table` overload that
 * gives its JSON codec the type's name, its wire strings and its debug names. The overload is
 * picked by the parameter's type alone; the value passed is ignored. Each table lists its strings
 * in the order of the enumerators, so adding, removing or moving an enumerator means changing the
 * table's lists and its count in the same step.
 */
#pragma once
// The canonical vocabulary of orders. Adapters translate their brokers' codes to and
// from these values; everything else passes them through or records their wire strings.

#include <cstdint>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::order_enums {

// Enumerators take their numbers from their position, from 0: a value-initialised `OrderType` is
// `Market`, not an unset state.
enum class OrderType : std::uint8_t {
    Market, Limit, Stop, StopLimit, FloatLimit, Others, TrailingStop, Twap, FakAlgo,
    ParkedLimit, ParkedStop, ParkedStopLimit, Pov,
};

constexpr json::EnumTable<OrderType, 13> wire_table(OrderType) {
    // Position ties the lists together: `StopLimit` has value 3 and takes the fourth entry of
    // each, "stop_limit" on the wire and "StopLimit" in debug text.
    return {"OrderType",
            {"market", "limit", "stop", "stop_limit", "float_limit", "others", "trailing_stop", "twap",
             "fak_algo", "parked_limit", "parked_stop", "parked_stop_limit", "pov"},
            {"Market", "Limit", "Stop", "StopLimit", "FloatLimit", "Others", "TrailingStop", "Twap", "FakAlgo",
             "ParkedLimit", "ParkedStop", "ParkedStopLimit", "Pov"}};
}

enum class TimeInForce : std::uint8_t { Day, Gtc, Gtd };

constexpr json::EnumTable<TimeInForce, 3> wire_table(TimeInForce) {
    return {"TimeInForce",
            {"day", "gtc", "gtd"},
            {"Day", "Gtc", "Gtd"},
            "Canonical time-in-force for orders.\n\nThis is a reduced TIF view used alongside `OrderType` in new payloads."};
}

// The values run 0 to 3 and are not bits to combine; `All` is a fourth choice with its own wire
// string, "all".
enum class CanonicalHedgeFlag : std::uint8_t { Speculate, Hedge, Arbitrage, All };

constexpr json::EnumTable<CanonicalHedgeFlag, 4> wire_table(CanonicalHedgeFlag) {
    return {"CanonicalHedgeFlag",
            {"speculate", "hedge", "arbitrage", "all"},
            {"Speculate", "Hedge", "Arbitrage", "All"}};
}

// `None` is a flag value of its own; an absent flag is an absent optional member.
enum class CanonicalOpenClose : std::uint8_t { Open, Close, CloseToday, Auto, OpenClose, CloseOpen, None, AutoOcSplit };

constexpr json::EnumTable<CanonicalOpenClose, 8> wire_table(CanonicalOpenClose) {
    return {"CanonicalOpenClose",
            {"open", "close", "close_today", "auto", "open_close", "close_open", "none", "auto_oc_split"},
            {"Open", "Close", "CloseToday", "Auto", "OpenClose", "CloseOpen", "None", "AutoOcSplit"}};
}

// There is no unset side: a value-initialised one is `Buy`, so a side that may be missing needs an
// optional.
enum class CanonicalOrderSide : std::uint8_t { Buy, Sell };

constexpr json::EnumTable<CanonicalOrderSide, 2> wire_table(CanonicalOrderSide) {
    return {"CanonicalOrderSide", {"buy", "sell"}, {"Buy", "Sell"}};
}

// Known by its wire strings alone: its debug text is the wire string.
enum class CanonicalOrderStatus : std::uint8_t {
    // The numbers do not follow an order's progress: `part_filled` is 17 while `filled` is 6, so
    // compare statuses by name, never with < or >.
    submitted, queued, sent, working, amend_pending, cancel_pending, filled, cancelled, expired,
    rejected, unconfirmed_filled, unconfirmed_part_filled, held_order, transferred, others, armed,
    triggered, part_filled, bal_cancelled, cancel_held_order, external_cancelled, sender_disconnected,
    completed, paused, parked,
};

constexpr json::EnumTable<CanonicalOrderStatus, 25> wire_table(CanonicalOrderStatus) {
    return {"CanonicalOrderStatus",
            {"submitted", "queued", "sent", "working", "amend_pending", "cancel_pending", "filled", "cancelled",
             "expired", "rejected", "unconfirmed_filled", "unconfirmed_part_filled", "held_order", "transferred",
             "others", "armed", "triggered", "part_filled", "bal_cancelled", "cancel_held_order",
             "external_cancelled", "sender_disconnected", "completed", "paused", "parked"},
            {}};
}

}  // namespace vozira_shared::nats::nats_payload::order_enums
