#pragma once
// What a CQG session remembers of its orders and fills: the stable client order id of
// each CQG order chain (CQG gives every modify and cancel a client order id of its own,
// the desktop knows the order only by the one it placed it with), the route that amends
// and cancels need, the last published `Order` per order (to complete sparser statuses
// and to give fills their contract fields), and the fills already published, with their
// CQG contract ids, so a fill goes out once and again only when its contract key improves.
//
// One per session, used by the session task alone; nothing of it outlives the session.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::Order;
using vozira_shared::nats::nats_payload::ostrel::TradeFill;

// One routed order: what an amend or cancel of it must name.
struct CqgOrderRoute {
    std::string client_order_id;  // the stable id, the key of the route
    std::string cl_order_id;      // CQG's client order id the order carries now; may be empty
    std::string order_id;         // CQG's order id; never empty
    double correct_price_scale = 0;
    std::int32_t account_id = 0;

    friend bool operator==(const CqgOrderRoute&, const CqgOrderRoute&) = default;
};

// Fill event ids remembered for dedupe, and fills kept for republishing, each.
inline constexpr std::size_t fill_memory_limit = 20'000;

struct CachedFill {
    TradeFill fill;
    std::uint32_t contract_id = 0;  // the CQG contract id it was mapped for
};

class CqgOrderRoutingState {
public:
    // The stable client order id of the status's order chain: fixed by the first status
    // seen for the chain (its trimmed CQG client order id, else the chain order id).
    // Nothing without an order or with a blank chain order id.
    std::optional<std::string> stable_client_order_id_for_status(const cqg_ws_envelope::OrderStatus& status);

    void upsert(CqgOrderRoute route);
    const CqgOrderRoute* get(std::string_view client_order_id) const;
    const Order* latest_order(std::string_view client_order_id) const;

    // The order completed from the one last stored under its client order id (absent
    // members taken, blank contract id and exchange update time too; never the update
    // and submit times or the latency), then stored. Without a client order id it is
    // returned as it is and nothing is stored.
    Order hydrate_and_upsert_order(Order order);

    // Whether the trimmed id is new (then remembered); blank ids are refused.
    bool register_fill_event(std::string_view fill_event_id);
    // Forgets an accepted id again: a fill that did not reach NATS goes out when CQG repeats it.
    void forget_fill_event(std::string_view fill_event_id);

    void cache_fill_event(std::string_view fill_event_id, std::uint32_t contract_id, TradeFill fill);
    // Replaces the fill of an id cached exactly as given; nothing otherwise.
    void replace_cached_fill_event(const std::string& fill_event_id, TradeFill fill);
    const std::unordered_map<std::string, CachedFill>& cached_fill_events() const { return cached_fills_; }

private:
    std::unordered_map<std::string, std::string> stable_client_order_ids_;
    std::unordered_map<std::string, CqgOrderRoute> routes_;
    std::unordered_map<std::string, Order> latest_orders_;
    std::unordered_set<std::string> seen_fill_event_ids_;
    std::deque<std::string> seen_fill_event_order_;
    std::unordered_map<std::string, CachedFill> cached_fills_;
    std::deque<std::string> cached_fill_order_;
};

// The key of an order chain: the account id in decimal, ":" and the trimmed chain order
// id; nothing for a blank chain order id.
std::optional<std::string> order_chain_key(const cqg_ws_envelope::OrderStatus& status);

}  // namespace ostrel::adapters::cqg
