/*
 * Takes one decoded server message through the session's handlers, in a single coroutine that
 * waits only while a Pong is being written. A Ping does not end the dispatch: the same message may
 * carry other content, which is handled after the Pong. The handlers work on the message in place,
 * and it lives in the coroutine's frame until the dispatch returns.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/trade_fills.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger dispatch_log{"ostrel::adapters::cqg::ws_event_handler::server_msg"};

}  // namespace

// A stamp of 1000 read at 1045 gives 45, and one read at the same millisecond gives 0. A stamp of
// 0, as an unset field reads, or one ahead of the local clock gives nothing.
std::optional<std::int64_t> cqg_ping_rtt(std::int64_t ping_utc_time, std::int64_t now) {
    if (ping_utc_time < 1 || now < ping_utc_time) return std::nullopt;
    return now - ping_utc_time;
}

boost::asio::awaitable<Result<std::monostate, ApiError>> send_cqg_pong(const cqg_ws_envelope::Ping& ping,
                                                                      const UnixClock& unix_time_millis,
                                                                      CqgConnection& connection) {
    ClientMsg message;
    auto& pong = *message.mutable_pong();
    if (ping.has_token()) pong.set_token(ping.token());
    pong.set_ping_utc_time(ping.ping_utc_time());
    pong.set_pong_utc_time(unix_time_millis());
    auto bytes = vozira_shared::error::api(encode_client_msg(message), "AU0108");
    if (!bytes) co_return std::move(bytes).error();
    auto ec = co_await connection.write(*bytes);
    if (ec) co_return vozira_shared::error::into_api_error("WS0002", ec.message());
    co_return std::monostate{};
}

boost::asio::awaitable<Result<std::monostate, ApiError>> process_server_msg(Result<ServerMsg, ApiError> decoded,
                                                                           const ServerMsgContext& context) {
    if (!decoded) co_return std::move(decoded).error();
    const ServerMsg& message = *decoded;
    if (message.has_ping()) {
        // Measured before the Pong is written, so the time spent on that write is not counted.
        auto rtt = cqg_ping_rtt(message.ping().ping_utc_time(), context.unix_time_millis());
        auto sent = co_await send_cqg_pong(message.ping(), context.unix_time_millis, context.connection);
        if (!sent) co_return sent;
        dispatch_log.info("CQG keepalive ping received; pong sent",
                          {{"broker_instance", context.broker_instance},
                           {"username", context.username},
                           {"rtt_ms", rtt ? std::to_string(*rtt) : std::string("none")}});
    }
    process_market_data_server_msg(context, message);
    log_trade_order_snapshot_progress(context.broker_instance, message);
    log_order_request_rejects(message.order_request_rejects(), context.broker_instance);
    // The fill pass reads the latest order from the session's routes, so orders are processed
    // before it. Both share one list of pointers into `message`. A message without order statuses
    // skips both, so failed fills are also not forgotten until a later one has some.
    if (message.order_statuses_size() > 0) {
        const auto statuses = status_list(message.order_statuses());
        process_order_updates(statuses, context.trade);
        process_trade_fill_updates(statuses, context.trade);
    }
    co_return std::monostate{};
}

}  // namespace ostrel::adapters::cqg
