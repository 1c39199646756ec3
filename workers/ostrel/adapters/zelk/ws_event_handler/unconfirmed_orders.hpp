#pragma once
// The orders a session wrote on its current connection that the back-end has not yet
// confirmed with an order record of its own. An acknowledged order stays unconfirmed until
// then; when its connection is lost first, its outcome is unknown, and each such order is
// reported to the desktop as an error event (OR1000 for outright orders, OR1100 for
// strategy orders) that names its request GUID and client order id, never only logged.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace ostrel::adapters::zelk {

class UnconfirmedOrders {
public:
    using Report = std::function<void(const vozira_shared::error::ApiError&)>;

    // More than this many unconfirmed at once: the oldest is reported as unknown, so a
    // back-end that never confirms cannot grow the list without end.
    static constexpr std::size_t limit = 1024;

    explicit UnconfirmedOrders(Report report) : report_(std::move(report)) {}
    // The orders still unconfirmed when the session goes are reported then.
    ~UnconfirmedOrders() { connection_lost(); }
    UnconfirmedOrders(const UnconfirmedOrders&) = delete;
    UnconfirmedOrders& operator=(const UnconfirmedOrders&) = delete;

    // An order command's frame ({"data":…,"event":…,"request_guid":…}) was written whole.
    void written(std::string_view command_text);

    // The back-end's record of an order: it confirms the commands that named the order by
    // its client order id or its order id.
    void confirmed(const vozira_shared::nats::nats_payload::ostrel::Order& order);

    // The connection ended: every order still unconfirmed is reported, then forgotten.
    void connection_lost();

    std::size_t size() const;

private:
    struct Written {
        std::string request_guid;
        std::string_view id_name;  // "client_order_id", or "order_id" for a command that names the order so
        std::string id;
        std::string_view code;     // OR1000 or OR1100
    };

    void report(const Written& order) const;

    Report report_;
    mutable std::mutex mutex_;
    std::deque<Written> orders_;
};


}  // namespace ostrel::adapters::zelk
