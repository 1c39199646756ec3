// The CQG sign-in end to end: the real worker (`--ostrel cqg`), a real nats-server with the
// run's user key and the simulated CQG WebAPI server. A login request on NATS gives the
// exact Logon and accounts request, the accounts in walk order, one live session with its
// trade subscription, keepalive and ping statistics; every failure of the sign-in is
// answered with its own error; a session that ends says so on sys.conn; the log never shows
// the password.

#include "tests/workers/ostrel/cqg_worker_fixture.hpp"

namespace {

using nlohmann::json;
using vk_test::CqgWorker;
using namespace std::chrono_literals;

// Signs in through NATS requests and checks the result from three sides: the acknowledgement, the
// messages and pings the simulator received, and the events the worker published. A sign-in needs
// the endpoint set first, and a script must be in place before the login it is meant to shape. A
// successful login publishes a connected event; the end of that session publishes a failure with a
// reason, unless a newer login replaced it. The last test builds its fixtures by hand, because it
// needs one worker for each certificate setting.
TEST_F(CqgWorker, ASignInLogsOnFetchesTheAccountsAndKeepsTheSessionAlive) {
    // Two brokerages, the first with two sales series, make the walk order visible. Account 8 has
    // a blank number and appears nowhere later, while the negative id -3 is listed by its number
    // but left out of the trade subscription. The repeated A-9 belongs to two accounts, 9 and 10.
    sim.script({{"brokerages",
                 {{{"sales_series",
                    {{{"accounts",
                       {{{"account_id", 7}, {"brokerage_account_number", " B-7 "}},
                        {{"account_id", -3}, {"brokerage_account_number", "NEG"}},
                        {{"account_id", 8}, {"brokerage_account_number", "   "}}}}},
                     {{"accounts", {{{"account_id", 9}, {"brokerage_account_number", "A-9"}}}}}}}},
                  {{"sales_series", {{{"accounts", {{{"account_id", 10}, {"brokerage_account_number", "A-9"}}}}}}}}}}});
    set_endpoint(sim);
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    EXPECT_EQ(ack.at("data").at("token"), "sim-session-token");
    EXPECT_EQ(ack.at("data").at("userDetails").at("trader_accs"), json({" B-7 ", "NEG", "A-9", "A-9"}))
        << "walk order, blank numbers left out, blanks around a number kept, repeats kept";
    EXPECT_TRUE(ack.at("data").at("wsRttMs").is_number_unsigned());

    // The acknowledgement needs just the logon and the accounts answer, so the third message, the
    // trade subscription, is waited for separately.
    ASSERT_TRUE(vk_test::eventually([&] { return client_msgs(sim).size() >= 3; }, 10s));
    auto messages = client_msgs(sim);
    // The whole message is compared, so a field that is added, lost or renamed fails the test, not
    // just a changed value.
    EXPECT_EQ(messages[0], json({{"logon",
                                  {{"user_name", "trader"},
                                   {"password", vk_test::cqg_password},
                                   {"client_app_id", "Vozira"},
                                   {"client_version", "Vozira"},
                                   {"private_label", "mjafim-qmeav-lwo-0-157"},
                                   {"drop_concurrent_session", true},
                                   {"protocol_version_minor", 270},
                                   {"protocol_version_major", 2}}}}));
    // Reports are matched to this request by its id of 1. The false is written out, not left to a
    // default.
    EXPECT_EQ(messages[1], json({{"information_requests", {{{"id", 1}, {"accounts_request", {{"include_details", false}}}}}}}));
    EXPECT_EQ(messages[2], json({{"trade_subscriptions",
                                  {{{"id", 100},
                                    {"subscription_scopes", {1}},
                                    {"publication_type", 1},
                                    {"account_ids", {7, 9, 10}},
                                    {"subscribe", true},
                                    {"confirmed_positions_only", false}}}}}))
        << "the first request id of a fresh process, negative account ids left out";

    // Keepalive: 8-byte Pings, the first at once, each pong's round trip published.
    ASSERT_TRUE(vk_test::eventually([&] { return sim.received("ping").size() >= 3; }, 10s));
    // Sixteen hex digits are eight bytes, the one length from which a pong's round trip is
    // measured.
    for (const auto& ping : sim.received("ping")) EXPECT_EQ(ping.at("payload_hex").get<std::string>().size(), 16u);
    // The fixture shortens the keepalive to 400 ms, so three pings need about 800 ms, the first
    // going out at once.
    ASSERT_TRUE(vk_test::eventually([&] { return vk_test::answered_heartbeats(events) >= 2; }, 10s));
    auto stats = json::parse(events.of("sys.ping.evt").front());
    EXPECT_EQ(stats.at("missed_pongs"), 0);
    EXPECT_TRUE(stats.at("rtt_ms").is_number_unsigned());
    // The comparison is with the complete list: exactly one connected event and no failure while
    // the heartbeats are being answered.
    EXPECT_EQ(events.of("sys.conn.evt"), std::vector<std::string>{vk_test::connected});

    // CQG's own Ping is answered with its token and time, with or without a token.
    sim.send({{{"server_msg", {{"ping", {{"token", "tk-1"}, {"ping_utc_time", "1700000000000"}}}}}},
              {{"server_msg", {{"ping", {{"ping_utc_time", "0"}}}}}}});
    std::vector<json> pongs;
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            // The predicate runs again on each poll and reads the messages from the start, so the
            // list is emptied first. Otherwise pongs found earlier would be counted twice and the
            // size could pass 2 without ever matching it.
            pongs.clear();
            for (const auto& m : client_msgs(sim))
                if (m.contains("pong")) pongs.push_back(m.at("pong"));
            return pongs.size() == 2;
        },
        10s));
    EXPECT_EQ(pongs[0].at("token"), "tk-1");
    // The time comes back as the same text that was sent, since it is CQG's own clock value and
    // not the worker's.
    EXPECT_EQ(pongs[0].at("ping_utc_time"), "1700000000000");
    EXPECT_TRUE(pongs[0].contains("pong_utc_time"));
    // A ping without a token gets a pong without the member, not one with a blank token.
    EXPECT_FALSE(pongs[1].contains("token"));

    stop_and_check_log();
}

TEST_F(CqgWorker, ASessionThatEndsSaysSoAndLaterRequestsFindNoSession) {
    set_endpoint(sim);
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // The connected event is awaited first, so that the failure checked next clearly follows a
    // session that was up.
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {vk_test::connected}));
    // Code 1000 is the normal WebSocket closure, yet the session still counts as failed: the peer
    // ended it, not the worker.
    sim.send({{{"close", {{"code", 1000}, {"reason", "maintenance"}}}}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"failed","reason_code":"peer_closed"})"}));
    auto status = request("sys.conn.req", json::object());
    // The worker keeps the last state, so a client that missed the event can still ask for it and
    // gets the same status and reason.
    EXPECT_EQ(status.at("data"), json({{"status", "failed"}, {"reason_code", "peer_closed"}}));
    auto md = request("mktdata.subscribe.req",
                      {{"service", "md"}, {"action", "sub"}, {"source_id", "window:main"}, {"symbols", {"X"}}});
    // The failed state also reaches the other subjects: a subscription is now refused and does not
    // wait for a new session.
    EXPECT_EQ(md.at("error").at("errorCode"), "MD2102");
    EXPECT_EQ(md.at("error").at("errorMsg"), "CQG market-data session is not connected yet");
    auto log = stop_and_check_log();
    EXPECT_NE(log.find("CQG keepalive loop closed"), std::string::npos);
    // The peer's own words go to the log, while the event above carries just the fixed reason
    // code.
    EXPECT_NE(log.find("maintenance"), std::string::npos);
}

TEST_F(CqgWorker, PingsLeftUnansweredEndTheSessionAtTheThirdInARow) {
    set_endpoint(sim);
    // This is scripted before the login because the first ping leaves as soon as the session is
    // up.
    sim.script({{"answer_pings", false}});
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // At 400 ms a ping the third miss comes within a few seconds; the 20 seconds are room for a
    // slow machine.
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"failed","reason_code":"ping_timeout"})"}, 20s));
    std::vector<std::uint64_t> missed;
    for (const auto& stats : events.of("sys.ping.evt")) missed.push_back(json::parse(stats).at("missed_pongs"));
    // An exact list, not a minimum: the count rises by one for each unanswered ping, and no fourth
    // report follows once the session has ended.
    EXPECT_EQ(missed, (std::vector<std::uint64_t>{1, 2, 3}));
    // Ending the session must also close the socket, which the simulator sees as no open
    // connection left.
    EXPECT_TRUE(vk_test::eventually([&] { return sim.open_connections() == 0; }, 10s));
}

TEST_F(CqgWorker, ASecondSignInReplacesTheFirstSessionAndClosesItsConnection) {
    set_endpoint(sim);
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // One connection has to remain: two would mean the old session was left open, none that the
    // new one went down with it.
    EXPECT_TRUE(vk_test::eventually([&] { return sim.open_connections() == 1; }, 10s));
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {vk_test::connected, vk_test::connected}));
    EXPECT_EQ(events.of("sys.conn.evt").size(), 2u) << "a replaced session ends without a failure";
    // With one connection left, the drop hits the second session. Its failure is published, which
    // shows that the silence above belongs to the replaced session and that the live one still
    // reports its end.
    sim.send({{{"drop", true}}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"failed","reason_code":"peer_closed"})"}));
}

TEST_F(CqgWorker, EveryFailureOfTheSignInIsAnsweredWithItsOwnError) {
    // A field left empty skips its check, for cases where the exact value is not fixed. A "-" in
    // key is a real expectation: the error must carry no key.
    struct Case {
        std::string name;
        json script;
        std::string code;
        std::string message;
        std::string key;
    };
    // Shared by the accounts cases and the defaults: a logon that succeeds, so that what goes
    // wrong afterwards lies in the accounts step.
    const json ok_result{{"result_code", 0}, {"session_token", "t"}, {"base_time", ""}};
    // The cases follow the course of the sign-in: logons rejected, closed, broken or silent first,
    // then a good logon whose accounts are refused or never arrive. Where CQG supplies a text it
    // becomes the message; otherwise the worker's own wording is expected. The two silent cases
    // run until the fixture's waits of 1500 ms end.
    const std::vector<Case> cases{
        {"rejected with a text", {{"logon_result", {{"result_code", 103}, {"text_message", "bad password"}}}},
         "AU0110", "bad password", "-"},
        {"rejected without a text", {{"logon_result", {{"result_code", 103}}}}, "AU0110", "CQG logon failed",
         "AU0110.logonFailed"},
        {"a user message instead", {{"logon_silent", true}, {"before_logon_result", {{{"server_msg", {{"user_messages", {{{"text", "locked out"}}}}}}}}}},
         "AU0110", "locked out", "-"},
        {"closed with a reason", {{"logon_silent", true}, {"before_logon_result", {{{"close", {{"code", 1008}, {"reason", "go away"}}}}}}},
         "AU0110", "go away", "AU0110.logonWebsocketClosed"},
        {"closed without a status", {{"logon_silent", true}, {"before_logon_result", {{{"close", json::object()}}}}},
         "AU0110", "CQG WebAPI closed the connection during logon", "AU0110.logonWebsocketClosed"},
        {"dropped", {{"logon_silent", true}, {"before_logon_result", {{{"drop", true}}}}}, "", "", ""},
        {"garbage", {{"logon_silent", true}, {"before_logon_result", {{{"raw_hex", "ffffffff"}}}}}, "AU0108", "", "AU0108"},
        {"the wrong wire type", {{"logon_silent", true}, {"before_logon_result", {{{"raw_hex", "a00600"}}}}}, "AU0108", "", "AU0108"},
        {"silent", {{"logon_silent", true}}, "AU0110", "CQG WebAPI did not return a logon result in time",
         "AU0110.logonTimedOut"},
        {"accounts refused", {{"logon_result", ok_result}, {"accounts", {{{"server_msg", {{"information_reports", {{{"id", 1}, {"status_code", 100}, {"text_message", "no accounts"}}}}}}}}}},
         "AU0110", "no accounts", "AU0110.accountsRequestFailed"},
        {"accounts never come", {{"logon_result", ok_result}, {"accounts_silent", true}}, "AU0110",
         "CQG accounts request timed out", "AU0110.accountsRequestTimedOut"},
    };
    set_endpoint(sim);
    const json defaults{{"logon_silent", false}, {"before_logon_result", json::array()},
                        {"logon_result", ok_result}, {"accounts", nullptr}, {"accounts_silent", false}};
    for (const auto& c : cases) {
        // One simulator serves the whole table, so the defaults undo what the previous case set
        // before the new script goes on top. If logon_silent stayed true, "accounts refused" would
        // never get as far as its accounts request.
        sim.script(defaults);
        sim.script(c.script);
        auto ack = log_in();
        ASSERT_FALSE(ack.at("ok").get<bool>()) << c.name;
        const auto& error = ack.at("error");
        if (!c.code.empty()) {
            EXPECT_EQ(error.at("errorCode"), c.code) << c.name << ": " << error;
        }
        if (!c.message.empty()) {
            EXPECT_EQ(error.at("errorMsg"), c.message) << c.name;
        }
        if (!c.key.empty()) {
            // The fallback equals the marker used in the table, so a case marked "-" passes when
            // the member is missing and fails when a key is sent.
            EXPECT_EQ(error.value("errorKey", "-"), c.key) << c.name;  // "-": none
        }
        // Messages that cannot be decoded must name the envelope, so that the log or user shows
        // which side's data was broken.
        if (c.code == "AU0108") {
            EXPECT_NE(error.dump().find("ServerMsg"), std::string::npos) << c.name << ": " << error;
        }
    }
    // Checked after the whole table, so one connected or failed event from one of the cases would
    // show here.
    EXPECT_TRUE(events.of("sys.conn.evt").empty()) << "no failed logon starts a session";

    // From here on the request itself is at fault. The endpoint is still the working simulator, so
    // the refusals come from the check of the credentials and the payload.
    auto blank_user = log_in("  ");
    EXPECT_EQ(blank_user.at("error").at("errorKey"), "US0001.usernameRequired");
    auto blank_password = log_in("trader", " ");
    EXPECT_EQ(blank_password.at("error").at("errorKey"), "US0002.passwordRequired");
    auto invalid = request("auth.login.req", {{"user", "x"}});
    EXPECT_EQ(invalid.at("error").at("errorKey"), "AU0110.invalidLoginPayload");
    set_endpoint("ws://192.0.2.1", 80);
    auto plain = log_in();
    EXPECT_EQ(plain.at("error").at("errorCode"), "WS0001");
    // The whole error is searched, so the check does not depend on which member holds the text.
    EXPECT_NE(plain.at("error").dump().find("plain ws:// is not allowed for non-loopback host 192.0.2.1"),
              std::string::npos)
        << plain;
    stop_and_check_log();
}

TEST_F(CqgWorker, RequestsWithoutASessionAreAnsweredWithTheirSubjectsErrors) {
    const json subscription{{"service", "md"}, {"action", "sub"}, {"source_id", "window:main"}, {"symbols", {"X"}}};
    const json blank_service{{"service", " "}, {"action", "sub"}, {"source_id", "window:main"}, {"symbols", {"X"}}};
    const json bad_query{{"data_type", "product_list"}, {"query", "not json"}, {"token", ""}};
    // The table pins down the order of the checks. A blank service is reported although there is
    // also no session, so the payload is checked first. The query "not json" gives
    // sessionNotConnected, so the session is checked before the query is read. The same body
    // yields different keys on different subjects, so each subject keeps its own error family.
    const std::vector<std::tuple<std::string, json, std::string>> cases{
        {"mktdata.subscribe.req", json::object(), "MD2101.invalidPayload"},
        {"mktdata.subscribe.req", blank_service, "MD2101.missingService"},
        {"mktdata.subscribe.req", subscription, "MD2102.sessionNotConnected"},
        {"mktdata-dom.subscribe.req", blank_service, "MD2120.missingService"},
        {"mktdata-dom.subscribe.req", subscription, "MD2121.sessionNotConnected"},
        {"outright-order.ops.req", json::object(), "OR2101.invalidPayload"},
        {"metadata.product-list.req", bad_query, "MD2111.sessionNotConnected"},
        {"metadata.contract-list.req", json::object(), "MD2114.invalidPayload"},
        {"metadata.contract-list.req", bad_query, "MD2115.sessionNotConnected"},
    };
    for (const auto& [subject, body, key] : cases) {
        auto ack = request(subject, body);
        EXPECT_FALSE(ack.at("ok").get<bool>()) << subject;
        // The body is printed with the subject because one subject appears several times in the
        // table.
        EXPECT_EQ(ack.at("error").value("errorKey", ""), key) << subject << " " << body;
    }
}

TEST_F(CqgWorker, ASignInBeforeAnyEndpointIsRefused) {
    auto ack = log_in();
    // No endpoint has been sent to this fresh worker, so the login stops before a connection is
    // tried, with a code of its own and not the AU0110 used for logon failures.
    EXPECT_EQ(ack.at("error").at("errorKey"), "AU0111.missingTradeEndpoint");
    EXPECT_EQ(ack.at("error").at("errorMsg"), "no CQG WebAPI endpoint configured for ostrel");
}

TEST(CqgWorkerTls, ASignInOverTlsTrustsTheSystemStoreOnly) {
    // One TLS simulator serves both rounds, so the certificate it presents is the same and the
    // worker's trust settings are the one difference.
    vk_test::CqgSim tls_sim({"--mode", "tls"});
    // The empty body makes the fixture a complete class that can be created by hand. GoogleTest
    // does not run SetUp on such an object, so the worker is started explicitly below, with the
    // environment of that round.
    struct Fixture : CqgWorker {
        void TestBody() override {}
    };
    for (bool trusted : {false, true}) {
        Fixture f;
        // The variable points OpenSSL's default store at the simulator's CA. It has to be set when
        // the worker starts, because it belongs to the child process's environment; that is why
        // each round gets a new worker.
        f.start_worker(trusted ? std::vector<vk_test::EnvChange>{{"SSL_CERT_FILE", tls_sim.ca_file()}}
                               : std::vector<vk_test::EnvChange>{});
        f.set_endpoint(tls_sim);
        auto ack = f.log_in();
        if (trusted) {
            EXPECT_TRUE(ack.at("ok").get<bool>()) << ack;
        } else {
            // Without the CA the connection must fail during the handshake and be reported as a
            // connection error, not as a rejected logon.
            EXPECT_EQ(ack.at("error").at("errorCode"), "WS0001") << ack;
        }
        // Each round stops its worker and waits for it to exit before the fixture's own members
        // are destroyed and the next round begins.
        f.worker->interrupt();
        f.worker->finish(30s);
    }
}

}  // namespace
