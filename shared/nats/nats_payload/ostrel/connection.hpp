/*
 * Describes connection state in two separate events: one carries a status with an optional reason
 * and an optional relaunch record, the other carries heartbeat figures. Both enumerations reach
 * the codec through `wire_table`, and the records through `wire_members`, which binds each JSON
 * key to a field and says how an absent one is handled. Nothing here checks that the fields of a
 * record agree with each other.
 */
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

// Value 0 is a real reason, `initial_send_error`, so "no reason" can be told only by an empty
// optional, as `ConnectionStatusEvent` does.
enum class ConnectionReasonCode : std::uint8_t {
    initial_send_error, local_shutdown, ping_send_error, command_send_error, auth_failed,
    receive_error, peer_closed, connect_error, ping_timeout, pong_recovered,
};

constexpr json::EnumTable<ConnectionReasonCode, 10> wire_table(ConnectionReasonCode) {
    // Entries pair with the enumerators by position in both lists: `auth_failed`, value 4, takes
    // the fifth, "auth_failed" and "AuthFailed".
    return {"ConnectionReasonCode",
            {"initial_send_error", "local_shutdown", "ping_send_error", "command_send_error", "auth_failed",
             "receive_error", "peer_closed", "connect_error", "ping_timeout", "pong_recovered"},
            {"InitialSendError", "LocalShutdown", "PingSendError", "CommandSendError", "AuthFailed",
             "ReceiveError", "PeerClosed", "ConnectError", "PingTimeout", "PongRecovered"}};
}

// The desktop program starting again a worker that ended on its own: the start's number
// within the bound, or the bound spent (the worker stays down). Workers never send it.
struct WorkerRelaunch {
    std::uint32_t attempt = 0;
    std::uint32_t limit = 0;
    // Carried as its own flag, not worked out from the counts: attempt 2 of limit 5 with false is
    // the second start of five, and only true says that the worker stays down.
    bool given_up = false;

    friend bool operator==(const WorkerRelaunch&, const WorkerRelaunch&) = default;

    static constexpr std::string_view wire_name = "WorkerRelaunch";
    static constexpr std::string_view wire_doc = "The broker worker restarted after it ended on its own.";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = WorkerRelaunch;
        // All three keys are required, so a record without `given_up` is not taken for one that
        // says false.
        return std::tuple{member("attempt", &T::attempt, Read::required),
                          member("limit", &T::limit, Read::required),
                          member("given_up", &T::given_up, Read::required)};
    }
};

struct ConnectionStatusEvent {
    // Value-initialised to `connecting`, the first enumerator, so whoever builds the event must
    // set the real status.
    ConnectionStatus status{};
    std::optional<ConnectionReasonCode> reason_code;
    std::optional<WorkerRelaunch> relaunch{};

    friend bool operator==(const ConnectionStatusEvent&, const ConnectionStatusEvent&) = default;

    static constexpr std::string_view wire_name = "ConnectionStatusEvent";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = ConnectionStatusEvent;
        // Only the status must be present. An empty reason or relaunch is left out of the JSON
        // instead of being written as null, and a missing key reads back as empty.
        return std::tuple{
            member("status", &T::status, Read::required),
            member("reason_code", &T::reason_code, Read::defaulted, Write::omitted_when_none),
            member("relaunch", &T::relaunch, Read::defaulted, Write::omitted_when_none),
        };
    }
};

struct WsPingStatsEvent {
    // Read the two together: 40 here with 3 missed means that the last answer took 40 ms and three
    // heartbeats have gone unanswered since, so a low figure alone does not show a live
    // connection.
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
