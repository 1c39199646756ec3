#pragma once
// The back-end's list of the trader's orders, gathered once per authentication. In answer
// to the order subscription the back-end reports every order it keeps, and it answers a
// session's commands in turn, so the orders reported between the "auth" reply and the
// first position packet (the answer to the position subscription queued behind the order
// subscription) are the whole list. It is published then, once, so that the desktop can end
// the orders the back-end no longer knows (after a restart of the back-end, or of the worker).
//
// A list that cannot be known whole is never published: one cut short by the connection's
// end, one beside an error (a refused subscription, an order record that could not be read),
// or one longer than `limit`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace ostrel::adapters::zelk {

class OrderList {
public:
    using List = vozira_shared::nats::nats_payload::ostrel::OrderListEvent;
    using Publish = std::function<void(List)>;
    using Now = std::function<std::uint64_t()>;

    static constexpr std::size_t limit = 100'000;

    OrderList(Publish publish, Now now_ms) : publish_(std::move(publish)), now_ms_(std::move(now_ms)) {}

    // The session was authenticated: a new list begins.
    void authenticated();
    // An order record of the session, as mapped.
    void order(const vozira_shared::nats::nats_payload::ostrel::Order& order);
    // A position packet of the session: the list gathered so far is whole.
    void positions();
    // An error of the session, or the end of its connection: the list gathered so far is dropped.
    void abandon();

private:
    Publish publish_;
    Now now_ms_;
    std::mutex mutex_;
    std::optional<List> open_;
};

}  // namespace ostrel::adapters::zelk
