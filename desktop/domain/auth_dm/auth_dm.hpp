#pragma once
// The records of the sign-in: who is signed in (Session, filed for a broker worker under a
// BrokerInstanceKey), what the login window sends (LoginRequest) and gets back
// (UserSession), and the progress reports it shows while a sign-in works.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::auth_dm {

namespace json = vozira_shared::json;

// A signed-in user. In mode `zelk` the token is the one the worker's login issued; in
// every other mode it is "local-token-" and the user name.
struct Session {
    std::string username;
    std::string token;
    std::vector<std::string> trader_accs;  // empty outside mode `zelk`

    friend bool operator==(const Session&, const Session&) = default;

    static constexpr std::string_view wire_name = "Session";
    static constexpr auto wire_members() {
        using T = Session;
        return std::tuple{json::member("username", &T::username, json::Read::required),
                          json::secret_member("token", &T::token, json::Read::required),
                          json::member("trader_accs", &T::trader_accs, json::Read::required)};
    }
};

// Under which a broker worker's session is filed: equal only when both texts are equal
// byte for byte.
struct BrokerInstanceKey {
    std::string system_type;  // the worker's adapter kind ("zelk")
    std::string username;

    friend bool operator==(const BrokerInstanceKey&, const BrokerInstanceKey&) = default;

    static constexpr std::string_view wire_name = "BrokerInstanceKey";
    static constexpr auto wire_members() {
        using T = BrokerInstanceKey;
        return std::tuple{json::member("system_type", &T::system_type, json::Read::required),
                          json::member("username", &T::username, json::Read::required)};
    }
};

struct BrokerInstanceKeyHash {
    std::size_t operator()(const BrokerInstanceKey& key) const noexcept {
        const std::hash<std::string_view> text;
        return text(key.system_type) ^ (text(key.username) * 1'000'003u);
    }
};

// The login command's argument; also read from an array of two or three elements.
struct LoginRequest {
    std::string username;
    std::string password;
    bool remember_credentials = false;

    friend bool operator==(const LoginRequest&, const LoginRequest&) = default;

    static constexpr std::string_view wire_name = "LoginRequest";
    static constexpr auto wire_members() {
        using T = LoginRequest;
        return std::tuple{json::member("username", &T::username, json::Read::required),
                          json::secret_member("password", &T::password, json::Read::required),
                          json::member("remember_credentials", &T::remember_credentials, json::Read::defaulted)};
    }
};

// What the login window shows for a remembered user (the login-preferences command's
// answer), and what a sign-in asks to remember.
struct LoginPreferences {
    std::string username;                 // empty when nobody is remembered
    std::optional<std::string> password;  // the remembered password, as typed
    bool remember_credentials = false;
    std::vector<std::string> recent_usernames;  // most recent first

    friend bool operator==(const LoginPreferences&, const LoginPreferences&) = default;

    static constexpr std::string_view wire_name = "LoginPreferences";
    static constexpr auto wire_members() {
        using T = LoginPreferences;
        using json::Read, json::Write;
        return std::tuple{json::member("username", &T::username, Read::required),
                          json::secret_member("password", &T::password, Read::optional, Write::null_when_none),
                          json::member("remember_credentials", &T::remember_credentials, Read::required),
                          json::member("recent_usernames", &T::recent_usernames, Read::required)};
    }
};

// The login command's answer, and the session query's.
struct UserSession {
    std::string username;
    std::string token;
    std::vector<std::string> trader_accs;

    static UserSession of(const Session& session) { return {session.username, session.token, session.trader_accs}; }
    friend bool operator==(const UserSession&, const UserSession&) = default;

    static constexpr std::string_view wire_name = "UserSession";
    static constexpr auto wire_members() {
        using T = UserSession;
        return std::tuple{json::member("username", &T::username, json::Read::required),
                          json::secret_member("token", &T::token, json::Read::required),
                          json::member("trader_accs", &T::trader_accs, json::Read::required)};
    }
};

enum class LoginStartupStage : std::uint8_t {
    adapter_starting,
    adapter_ready,
    session_authenticating,
    connections_connecting,
    startup_settled,
};

constexpr json::EnumTable<LoginStartupStage, 5> wire_table(LoginStartupStage) {
    return {"LoginStartupStage",
            {"adapter_starting", "adapter_ready", "session_authenticating", "connections_connecting",
             "startup_settled"},
            {"AdapterStarting", "AdapterReady", "SessionAuthenticating", "ConnectionsConnecting", "StartupSettled"}};
}

// One progress report of a sign-in; always written whole, lists empty rather than absent.
struct LoginStartupStatus {
    LoginStartupStage stage{};
    std::vector<std::string> adapters_starting;
    std::vector<std::string> adapters_ready;
    std::uint32_t total_saved_connections = 0;
    std::uint32_t connected_connections = 0;
    std::uint32_t waiting_connections = 0;
    std::uint32_t failed_connections = 0;
    std::vector<std::string> connecting_connection_names;

    friend bool operator==(const LoginStartupStatus&, const LoginStartupStatus&) = default;

    static constexpr std::string_view wire_name = "LoginStartupStatus";
    static constexpr auto wire_members() {
        using T = LoginStartupStatus;
        using json::Read;
        return std::tuple{json::member("stage", &T::stage, Read::required),
                          json::member("adapters_starting", &T::adapters_starting, Read::required),
                          json::member("adapters_ready", &T::adapters_ready, Read::required),
                          json::member("total_saved_connections", &T::total_saved_connections, Read::required),
                          json::member("connected_connections", &T::connected_connections, Read::required),
                          json::member("waiting_connections", &T::waiting_connections, Read::required),
                          json::member("failed_connections", &T::failed_connections, Read::required),
                          json::member("connecting_connection_names", &T::connecting_connection_names,
                                       Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::auth_dm
