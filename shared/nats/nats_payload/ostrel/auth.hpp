#pragma once
// Signing a worker in and telling it where its broker's servers are. The password and
// the session token travel in clear on the bus, so their debug texts are masked: a log
// line that prints one of these records never shows them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct AuthLoginMeta {
    std::optional<std::string> app_env;  // "production" or "demo"

    friend bool operator==(const AuthLoginMeta&, const AuthLoginMeta&) = default;

    static constexpr std::string_view wire_name = "AuthLoginMeta";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        return std::tuple{member("appEnv", &AuthLoginMeta::app_env, Read::defaulted, Write::omitted_when_none)
                              .debug_as("app_env")};
    }
};

struct AuthLoginRequest {
    std::string username;
    std::string password;
    std::optional<AuthLoginMeta> meta;

    friend bool operator==(const AuthLoginRequest&, const AuthLoginRequest&) = default;

    static constexpr std::string_view wire_name = "AuthLoginRequest";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read, json::Write;
        using T = AuthLoginRequest;
        return std::tuple{
            member("username", &T::username, Read::required),
            secret_member("password", &T::password, Read::required),
            member("meta", &T::meta, Read::defaulted, Write::omitted_when_none),
        };
    }
};

struct LoginUserDetails {
    std::vector<std::string> trader_accs;

    friend bool operator==(const LoginUserDetails&, const LoginUserDetails&) = default;

    static constexpr std::string_view wire_name = "LoginUserDetails";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("trader_accs", &LoginUserDetails::trader_accs, Read::defaulted)
                .documented("Trader account identifiers the user has access to.")};
    }
};

struct LoginSuccess {
    std::string token;  // the session token the broker side issued
    std::optional<LoginUserDetails> user_details;
    std::optional<std::uint64_t> ws_rtt_ms;

    friend bool operator==(const LoginSuccess&, const LoginSuccess&) = default;

    static constexpr std::string_view wire_name = "LoginSuccess";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read, json::Write;
        using T = LoginSuccess;
        return std::tuple{
            secret_member("token", &T::token, Read::required),
            member("userDetails", &T::user_details, Read::defaulted, Write::null_when_none).debug_as("user_details"),
            member("wsRttMs", &T::ws_rtt_ms, Read::defaulted, Write::omitted_when_none).debug_as("ws_rtt_ms"),
        };
    }
};

// One server address. Default-constructed, it is the local default endpoint that the
// settings start from. Neither the host nor the port is checked here: whoever resolves
// endpoints treats a blank host or port 0 as none.
struct NetworkEndpoint {
    static constexpr std::string_view default_ip = "127.0.0.1";
    static constexpr std::uint16_t default_port = 8080;

    std::string ip{default_ip};
    std::uint16_t port = default_port;

    NetworkEndpoint() = default;
    NetworkEndpoint(std::string ip, std::uint16_t port) : ip(std::move(ip)), port(port) {}

    friend bool operator==(const NetworkEndpoint&, const NetworkEndpoint&) = default;

    static constexpr std::string_view wire_name = "NetworkEndpoint";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = NetworkEndpoint;
        return std::tuple{member("ip", &T::ip, Read::required), member("port", &T::port, Read::required)};
    }
};

struct BrokerEndpointsUpdate {
    NetworkEndpoint trade;
    NetworkEndpoint market_data;

    friend bool operator==(const BrokerEndpointsUpdate&, const BrokerEndpointsUpdate&) = default;

    static constexpr std::string_view wire_name = "BrokerEndpointsUpdate";
    static constexpr std::string_view wire_doc = "Dynamic endpoint update payload sent from backend to workers.";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = BrokerEndpointsUpdate;
        return std::tuple{member("trade", &T::trade, Read::required),
                          member("market_data", &T::market_data, Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
