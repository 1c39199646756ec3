/*
 * Pairs an order or a fill with a 64-bit number for the JSON codec. Each record names its members
 * in wire_members, JSON name beside member pointer, so a new field has to be entered there too to
 * be part of the wire form.
 */
#pragma once
// An order or a fill with the program's running number, as the pages receive them: a page
// keeps the newest of each by number.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vozira_kelvo::domain::trade_dm {

struct OrderWithSeq {
    // Stays 0 until the code that builds the record sets it; the record itself neither assigns nor
    // checks numbers.
    std::uint64_t seq = 0;
    vozira_shared::nats::nats_payload::ostrel::Order order;

    static constexpr std::string_view wire_name = "OrderWithSeq";
    static constexpr std::string_view wire_doc = " Order with a backend-assigned monotonic sequence.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("seq", &OrderWithSeq::seq, Read::required),
                          member("order", &OrderWithSeq::order, Read::required)};
    }
};

struct TradeFillWithSeq {
    std::uint64_t seq = 0;
    vozira_shared::nats::nats_payload::ostrel::TradeFill fill;

    // The number takes part in the comparison: the same fill under 4 and under 5 makes two unequal
    // records.
    friend bool operator==(const TradeFillWithSeq&, const TradeFillWithSeq&) = default;

    static constexpr std::string_view wire_name = "TradeFillWithSeq";
    static constexpr std::string_view wire_doc = "Trade fill with a backend-assigned monotonic sequence.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("seq", &TradeFillWithSeq::seq, Read::required),
                          member("fill", &TradeFillWithSeq::fill, Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::trade_dm
