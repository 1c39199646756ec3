#pragma once
// The one dispatch of every decoded CQG server message, whichever wait of the session
// read it: CQG's own Ping answered first, then prices and depth, then the snapshot's
// progress, orders and fills, in that fixed order.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/clock.hpp"
#include "workers/ostrel/adapters/cqg/session/connection.hpp"
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/market_data.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/orders.hpp"
#include "workers/ostrel/adapters/event_publisher.hpp"

namespace ostrel::adapters::cqg {

// What the dispatch is lent of the session.
struct ServerMsgContext {
    CqgConnection& connection;
    const std::string& broker_instance;
    const std::string& username;
    const UnixClock& unix_time_millis;
    std::optional<std::int64_t> base_time;  // Unix milliseconds, origin of CQG's relative times
    const EventPublisher& events;
    ResolvedContractCache& contracts;
    MarketDataState& market_data;
    const TradeEventContext& trade;
};

// The round trip of a CQG Ping stamped `ping_utc_time`, read at `now`: only for a stamp
// of at least 1 that is not later than now.
std::optional<std::int64_t> cqg_ping_rtt(std::int64_t ping_utc_time, std::int64_t now);

// Answers CQG's Ping with a Pong carrying its token (when it had one), its time, and the
// time now: AU0108 when it cannot be encoded, WS0002 when it cannot be written.
boost::asio::awaitable<Result<std::monostate, ApiError>> send_cqg_pong(const cqg_ws_envelope::Ping& ping,
                                                                      const UnixClock& unix_time_millis,
                                                                      CqgConnection& connection);

// `decoded` is the message, or the AU0108 error of a frame that did not decode, which is
// returned as it is. The only other error is a Pong that could not be sent; the rest of
// that message is then left alone.
boost::asio::awaitable<Result<std::monostate, ApiError>> process_server_msg(Result<ServerMsg, ApiError> decoded,
                                                                           const ServerMsgContext& context);

}  // namespace ostrel::adapters::cqg
