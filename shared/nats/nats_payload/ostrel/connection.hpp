#pragma once
// A worker's reports on the health of its WebSocket connection to the broker.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

enum class ConnectionStatus : std::uint8_t { connecting, connected, reconnecting, disconnected, failed };

constexpr json::EnumTable<ConnectionStatus, 5> wire_table(ConnectionStatus) {
    return {"ConnectionStatus",
            {"connecting", "connected", "reconnecting", "disconnected", "failed"},
            {"Connecting", "Connected", "Reconnecting", "Disconnected", "Failed"}};
}

enum class ConnectionReasonCode : std::uint8_t {
    initial_send_error, local_shutdown, ping_send_error, command_send_error, auth_failed,
    receive_error, peer_closed, connect_error, ping_timeout, pong_recovered,
};

constexpr json::EnumTable<ConnectionReasonCode, 10> wire_table(ConnectionReasonCode) {
    return {"ConnectionReasonCode",
            {"initial_send_error", "local_shutdown", "ping_send_error", "command_send_error", "auth_failed",
             "receive_error", "peer_closed", "connect_error", "ping_timeout", "pong_recovered"},
            {"InitialSendError", "LocalShutdown", "PingSendError", "CommandSendError", "AuthFailed",
             "ReceiveError", "PeerClosed", "ConnectError", "PingTimeout", "PongRecovered"}};
}

struct ConnectionStatusEvent {
    ConnectionStatus status{};
    std::optional<ConnectionReasonCode> reason_code;

    friend bool operator==(const ConnectionStatusEvent&, const ConnectionStatusEvent&) = default;

    static constexpr std::string_view wire_name = "ConnectionStatusEvent";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = ConnectionStatusEvent;
        return std::tuple{
            member("status", &T::status, Read::required),
            member("reason_code", &T::reason_code, Read::defaulted, Write::omitted_when_none),
        };
    }
};

struct WsPingStatsEvent {
    std::uint64_t rtt_ms = 0;        // of the last answered heartbeat
    std::uint64_t missed_pongs = 0;  // heartbeats unanswered since then

    friend bool operator==(const WsPingStatsEvent&, const WsPingStatsEvent&) = default;

    static constexpr std::string_view wire_name = "WsPingStatsEvent";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = WsPingStatsEvent;
        return std::tuple{member("rtt_ms", &T::rtt_ms, Read::required),
                          member("missed_pongs", &T::missed_pongs, Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
