#pragma once
// The CQG session loop: the one task that owns a logged-on connection. It subscribes the
// trade accounts' orders once, subscribes the symbols the worker's registries hold again
// (prices, then depth: a new session starts with no subscription), keeps the connection alive with a WebSocket Ping every
// keepalive period (the pongs' round trips go out on sys.ping; the third Ping in a row
// unanswered at the next tick ends it), runs the request handlers' commands one at a time,
// and hands every server message to the dispatch. It never reconnects: when the
// connection ends it publishes `failed` with the reason on sys.conn, empties the session
// slot (unless a later logon holds it) and ends. A session replaced by a later logon is
// cancelled and ends without a word.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workers/ostrel/adapters/cqg/domain/accounts.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/clock.hpp"
#include "workers/ostrel/adapters/cqg/session/commands.hpp"
#include "workers/ostrel/adapters/cqg/session/connection.hpp"
#include "workers/ostrel/adapters/cqg/session/settings.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

// Keepalive Pings unanswered in a row that end the session.
inline constexpr std::uint64_t missed_pong_limit = 3;

// Everything a logon hands to its session.
struct CqgSessionStart {
    std::shared_ptr<CqgConnection> connection;
    std::optional<std::int64_t> base_time;  // Unix milliseconds, origin of CQG's relative times
    service::NatsClient client;
    std::string username;
    std::string broker_instance;
    std::vector<CqgTradeAccount> trade_accounts;
    CqgCommandReceiver commands;
    // The sending end the logon put in the session slot: the slot is emptied at the end
    // only while it still holds this one.
    std::weak_ptr<state::CqgCommandChannel> sender;
    CqgSessionSettings settings;
    UnixClock unix_time_millis;
    // Runs the session's publishing task (not the session's own thread).
    boost::asio::any_io_executor publish_executor;
};

boost::asio::awaitable<void> run_session_loop(CqgSessionStart start);

// The orders subscription of the accounts (negative ids left out), with its request id.
ClientMsg build_trade_subscription(const std::vector<CqgTradeAccount>& accounts, std::uint32_t request_id);

// The keepalive Ping's payload: `now` as 8 big-endian bytes.
std::string keepalive_ping_payload(std::int64_t now);

// The round trip a Pong's payload tells at `now`: only for exactly 8 bytes holding a time
// that fits a signed 64-bit value and is not later than now.
std::optional<std::uint64_t> keepalive_pong_rtt(std::string_view payload, std::int64_t now);

}  // namespace ostrel::adapters::cqg
