// The Zelk sign-in end to end: the real worker, a real nats-server and the simulated
// back-end over pinned TLS. A login request on NATS gives the back-end's login, the
// mapping fetch and a WebSocket that authenticates with the login's token; the session's
// statuses, heartbeats, trade subscriptions, re-authentication and ends reach NATS; the
// worker's log shows neither token nor password.

#include <nlohmann/json.hpp>

#include "tests/workers/ostrel/zelk_worker_fixture.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using vk_test::connected;
using vk_test::connecting;
using vk_test::reconnecting;

const std::string reauthenticated = R"({"status":"reconnecting","reason_code":"auth_failed"})";
// This status is not final by itself. It also appears when a first authentication is refused and
// then recovered, so tests for the end of a session check that nothing follows it.
const std::string auth_refused = R"({"status":"failed","reason_code":"auth_failed"})";

using ZelkSessionWorker = vk_test::ZelkWorker;

TEST_F(ZelkSessionWorker, ALoginStartsASessionThatAuthenticatesWithItsTokenPingsAndSubscribes) {
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    const std::string token = ack.at("data").at("token");
    EXPECT_EQ(ack.at("data").at("userDetails").at("trader_accs"), sim.announcement()["demo_user"]["trader_accounts"]);
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    EXPECT_EQ(rest_calls("/user/login"), 1u);
    EXPECT_EQ(rest_calls("/user/metadata/enum_mappings"), 1u);

    auto received = sim.control("GET", "/received");
    // Stays null if no text frame has arrived, and then at() below throws and fails the test.
    json first;
    for (const auto& frame : received["frames"]) {
        if (frame.contains("text")) {
            first = json::parse(frame["text"].get<std::string>());
            break;
        }
    }
    EXPECT_EQ(first.at("event"), "session:authenticate");
    EXPECT_EQ(first.at("token"), token);
    // The member must be there with the value null; at() would throw if it were missing.
    EXPECT_EQ(first.at("data"), nullptr);

    // The positions subscription comes last, so the frames read after this wait are complete.
    ASSERT_TRUE(vk_test::eventually([&] { return frames("user:trader_account_positions:subscribe").size() == 1; }, 5s));
    auto auth_time = frames("session:authenticate").at(0).at("time").get<double>();
    auto orders = frames("user:trade_order:subscribe");
    auto fills = frames("user:trade_fill:subscribe");
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(fills.size(), 1u);
    // The simulator's times are in seconds. The bound is 0.19 and not 0.2 to allow for small
    // differences between the worker's timer and the simulator's clock.
    EXPECT_GE(orders[0].at("time").get<double>() - auth_time, 0.19) << "the trade subscriptions wait about 200 ms";
    EXPECT_LE(orders[0].at("seq"), fills[0].at("seq"));
    // The empty list goes with select_all, so no account is named one by one. It is written as
    // json::array() because empty braces would become null.
    EXPECT_EQ(frames("user:trader_account_positions:subscribe")[0].at("parsed").at("data"),
              json({{"select_all", true}, {"trader_accounts", json::array()}}));

    ASSERT_TRUE(vk_test::eventually([&] { return vk_test::answered_heartbeats(events) >= 2; }, 20s))
        << testing::PrintToString(events.of("sys.ping.evt"));
    // The heartbeats above were counted on NATS; this counts the pings that reached the back-end,
    // and two answers need at least two of them.
    EXPECT_GE(frames("ping").size(), 2u);
    // Comes last because it stops the worker; the tokens passed are the ones its log must not
    // contain.
    stop_and_check_log({token});
}

TEST_F(ZelkSessionWorker, AnExpiredTokenIsRefreshedAndARefusedRefreshFallsBackToTheCredentials) {
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));

    sim.control("POST", "/tokens/expire", {{"notify", true}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {reauthenticated, reconnecting, connected}));
    // The refresh token was enough: the login count stays at the 1 of the sign-in itself.
    EXPECT_EQ(rest_calls("/user/refresh_token"), 1u);
    EXPECT_EQ(rest_calls("/user/login"), 1u);

    sim.control("POST", "/script/rest",
                {{"method", "POST"}, {"path", "/user/refresh_token"}, {"reject", {{"error_code", "AUTH0002"}}}});
    sim.control("POST", "/tokens/expire", {{"notify", true}});
    // After the first renewal the log already ends with the three statuses expected below, so that
    // check alone could pass before the second renewal began. The third "connected" settles it:
    // one from the sign-in, one from each renewal.
    ASSERT_TRUE(events.seen("sys.conn.evt", connected, 3));
    EXPECT_TRUE(events.ends_with("sys.conn.evt", {reauthenticated, reconnecting, connected}));
    // The refused refresh is counted as well, 1 + 1, and the login that follows it raises the
    // other count from 1 to 2.
    EXPECT_EQ(rest_calls("/user/refresh_token"), 2u);
    EXPECT_EQ(rest_calls("/user/login"), 2u) << "the refused refresh fell back to the credentials";

    auto auths = frames("session:authenticate");
    ASSERT_EQ(auths.size(), 3u);
    // Neighbouring tokens are compared, since both ways of renewal have to end in a new token that
    // the next authentication carries.
    EXPECT_NE(auths[0].at("parsed").at("token"), auths[1].at("parsed").at("token"));
    EXPECT_NE(auths[1].at("parsed").at("token"), auths[2].at("parsed").at("token"));
    EXPECT_TRUE(events.of("sys.error.evt").empty());
    std::vector<std::string> tokens;
    for (const auto& auth : auths) tokens.push_back(auth.at("parsed").at("token"));
    stop_and_check_log(tokens);
}

TEST_F(ZelkSessionWorker, Socket0009OnTheFirstAuthenticationIsRecoveredAndSocket0003EndsTheSession) {
    // The script has to be in place before the login, because it answers the session's very first
    // authentication.
    sim.control("POST", "/script/ws",
                {{"event", "session:authenticate"},
                 {"reply", {{{"type", "auth"}, {"response_code", 1}, {"error_code", "SOCKET0009"},
                             {"error_message", "token expired"}, {"action_message", "refresh"}}}}});
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, auth_refused, reauthenticated, reconnecting, connected}))
        << testing::PrintToString(events.of("sys.conn.evt"));
    // The refusal was recovered, so it shows in the statuses only and no error event is published.
    EXPECT_TRUE(events.of("sys.error.evt").empty());

    sim.control("POST", "/ws/send",
                {{"frames", {{{"type", "error"}, {"response_code", 1}, {"error_code", "SOCKET0003"},
                              {"error_message", "logged in elsewhere"}, {"action_message", "-"}}}}});
    // The error event is awaited by its count, which was 0 just before, so it can only stem from
    // the frame pushed here.
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("sys.error.evt").size() == 1; }, 5s));
    EXPECT_EQ(json::parse(events.of("sys.error.evt")[0]).at("errorCode"), "SOCKET0003");
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connected, auth_refused}));
    // Leaves time for a reconnection that must not come. The count of 0 open connections below
    // shows that the socket was closed too, and not just reported as ended.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(events.of("sys.conn.evt").back(), auth_refused) << "an ended session reports nothing more";
    EXPECT_EQ(sim.control("GET", "/received")["ws_connections"], 0);
    stop_and_check_log({ack.at("data").at("token")});
}

// A desktop whose bus was down asks for the status it may have missed: the session's last
// report, and "disconnected" before there is a session.
TEST_F(ZelkSessionWorker, TheStatusQueryAnswersTheSessionsLastReport) {
    // Asks over NATS and unwraps the answer. It uses EXPECT because ASSERT returns without a value
    // and cannot stand in a lambda that returns one. Without a reply it returns null, so the
    // caller's comparison fails too.
    auto status = [&] {
        auto reply = ask(subject("sys.conn.req"));
        EXPECT_TRUE(reply);
        if (!reply) return json();
        auto payload = json::parse(*reply).at("payload");
        EXPECT_TRUE(payload.at("ok").get<bool>()) << payload;
        return payload.at("data");
    };
    // Before the first session the answer has a status but no reason_code.
    EXPECT_EQ(status(), json::parse(R"({"status":"disconnected"})"));
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    // Both sides are compared as parsed JSON, so the order of members and the spacing do not
    // matter.
    EXPECT_EQ(status(), json::parse(connected));

    sim.control("POST", "/ws/send",
                {{"frames", {{{"type", "error"}, {"response_code", 1}, {"error_code", "SOCKET0003"},
                              {"error_message", "logged in elsewhere"}, {"action_message", "-"}}}}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connected, auth_refused}));
    // The last report outlives its session: the answer stays "failed" and does not fall back to
    // "disconnected".
    EXPECT_EQ(status(), json::parse(auth_refused));
    stop_and_check_log({ack.at("data").at("token")});
}

TEST_F(ZelkSessionWorker, ASecondLoginReplacesTheSession) {
    auto first = log_in();
    ASSERT_TRUE(first.at("ok").get<bool>()) << first;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    auto second = log_in();
    ASSERT_TRUE(second.at("ok").get<bool>()) << second;
    // The first session's end is not reported, so a desktop goes from "connected" straight to the
    // "connecting" of the second.
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected, connecting, connected}))
        << testing::PrintToString(events.of("sys.conn.evt"));
    auto auths = frames("session:authenticate");
    ASSERT_EQ(auths.size(), 2u);
    EXPECT_EQ(auths[1].at("parsed").at("token"), second.at("data").at("token"));
    // The new token went out on a new connection; the old socket was not authenticated a second
    // time.
    EXPECT_NE(auths[0].at("connection"), auths[1].at("connection"));
    // The old socket may take a moment to close on the simulator's side, so the count is polled
    // until only one is left.
    EXPECT_TRUE(vk_test::eventually([&] { return sim.control("GET", "/received")["ws_connections"] == 1; }, 5s));
    auto log = stop_and_check_log({first.at("data").at("token"), second.at("data").at("token")});
    EXPECT_NE(log.find("replacing existing ZELK websocket task before starting a new login session"), std::string::npos);
}

TEST_F(ZelkSessionWorker, CredentialsThatNeverWorkAreRetriedWithGrowingPausesAndReported) {
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    // Both ways to a new token are closed, the refresh token and the credentials. With "times" at
    // 0 the refusals go on for as long as the test runs.
    for (auto path : {"/user/refresh_token", "/user/login"}) {
        sim.control("POST", "/script/rest",
                    {{"method", "POST"}, {"path", path}, {"times", 0},
                     {"reject", {{"error_code", "USER0000"}, {"error_message", "WEB_USER_LOGIN_FAILED"}}}});
    }
    sim.control("POST", "/tokens/expire", {{"notify", true}});
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("sys.error.evt").size() == 1; }, 5s));
    auto first_error = json::parse(events.of("sys.error.evt")[0]);
    // The code is general, while the key adds the cause, which lets the page choose a more exact
    // text.
    EXPECT_EQ(first_error.at("errorCode"), "ZELK0001");
    EXPECT_EQ(first_error.at("errorKey"), "ZELK0001.userLoginFailed");

    // The sign-in, the first failed attempt, then pauses of 100, 200, 400 and 800 ms before
    // the sixth login: at least 1.5 s after the first failure, where a fixed pause would
    // have taken 0.4 s. A busy machine only stretches the wait.
    auto first_failure_seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(vk_test::eventually([&] { return rest_calls("/user/login") >= 6u; }, 30s));
    // The failure is noticed by polling, a little after it happened, so the bound is 1400 ms and
    // not the full 100 + 200 + 400 + 800 = 1500 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - first_failure_seen, 1400ms);
    // Six logins are the sign-in and five attempts, so the second report, due at attempt 12, is
    // still far off.
    EXPECT_EQ(events.of("sys.error.evt").size(), 1u) << "attempts 1, 12, 24, … are reported";
    auto log = stop_and_check_log({ack.at("data").at("token")});
    EXPECT_NE(log.find("ZELK websocket re-login attempt failed; retrying"), std::string::npos);
}

}  // namespace
