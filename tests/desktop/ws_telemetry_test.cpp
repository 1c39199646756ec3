// The Zelk worker's connection telemetry handlers: what reaches the states and the pages.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using state::ConnectionReasonCode;
using state::ConnectionStatus;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;
using vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent;

// Feeds reports of the session, its pings, its errors, its worker's exit and the bus server to the
// telemetry handlers, then checks two results: what the state objects hold and what the event
// recorder received. The handlers find their state through the registry of the app handle, so each
// test registers the state before its first call. Session tests read the stored status beside the
// payloads, because some changes are shown to the pages without being stored. The round-trip time
// tests work on connection records instead, and the last test uses the record store alone, with no
// app handle.
class WsTelemetry : public ::testing::Test {
protected:
    vk_test::RecordingEvents events;
    // The handle holds a pointer to the recorder, so the recorder is declared first: members are
    // built in order of declaration and destroyed in reverse, and the pointer stays valid for the
    // whole life of the handle.
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    state::BrokerWsStatusState* status = nullptr;

    void SetUp() override {
        app.state().manage(std::make_shared<state::BrokerWsStatusState>());
        app.state().manage(std::make_shared<state::BrokerWsPingState>());
        // A plain pointer into the object the registry holds, so it is good only as long as app
        // lives.
        status = &app.state().get<state::BrokerWsStatusState>();
    }

    // The kinds sent since the last call, with the status words of status events.
    std::vector<std::string> sent_since(std::size_t& seen) {
        std::vector<std::string> kinds;
        auto sent = events.sent();
        // The caller owns the position and this loop moves it to the end of the list, so a second
        // call returns only what was sent in between. A caller that starts at 1 leaves out the
        // first event.
        for (; seen < sent.size(); ++seen) {
            const auto& payload = sent[seen].payload;
            // The first match decides. An event that is neither ping statistics nor one of the two
            // derived statuses is listed under its topic, so an unexpected event makes the
            // comparison fail instead of vanishing.
            if (payload.find("trade-ws-ping-stats") != std::string::npos) kinds.push_back("ping");
            else if (payload.find("\"pong_recovered\"") != std::string::npos) kinds.push_back("status recovered");
            else if (payload.find("\"ping_timeout\"") != std::string::npos) kinds.push_back("status timeout");
            else kinds.push_back(sent[seen].topic);
        }
        return kinds;
    }
};

TEST_F(WsTelemetry, MissedPongsDeriveLostAndRecoveredStatusesBeforeTheirPingStatistics) {
    struct Step {
        std::uint64_t missed;
        std::vector<std::string> sent;
        std::uint64_t total;
    };
    // The missed count can fall back to 0, while the total only adds increases: 4 to 6 adds 2 and
    // gives 6, 0 adds nothing, and the next 1 gives 7. The timeout status is sent once, on
    // reaching 3, and not again at 4 or 6. Recovery is likewise sent once, at the first 0 after
    // it.
    const Step steps[] = {
        {1, {"ping"}, 1},
        {2, {"ping"}, 2},
        {3, {"status timeout", "ping"}, 3},
        {4, {"ping"}, 4},
        {6, {"ping"}, 6},
        {0, {"status recovered", "ping"}, 6},
        {1, {"ping"}, 7},
    };
    std::size_t seen = 0;
    for (const auto& step : steps) {
        handle_ping_stats(app, WsPingStatsEvent{20, step.missed});
        EXPECT_EQ(sent_since(seen), step.sent) << step.missed;
        // The ping statistics are the last event of each step, also when a status was derived, so
        // the newest payload is the one that carries the total.
        EXPECT_NE(events.sent().back().payload.find("\"total_missed_pongs\":" + std::to_string(step.total)),
                  std::string::npos)
            << events.sent().back().payload;
    }
    // The closing report of 1 missed pong is below the limit of 3, so the recovery is still the
    // stored status.
    EXPECT_EQ(status->snapshot()->reason_code, ConnectionReasonCode::pong_recovered);
}

TEST_F(WsTelemetry, NoPongsMissedChangesOnlyAStatusLostToPingTimeout) {
    handle_connection_status(app, {ConnectionStatus::disconnected, ConnectionReasonCode::peer_closed});
    // Starts past the event that the disconnected report has just sent, so that only the effect of
    // the ping report is listed.
    std::size_t seen = 1;
    handle_ping_stats(app, WsPingStatsEvent{5, 0});
    EXPECT_EQ(sent_since(seen), std::vector<std::string>{"ping"});
    // Zero missed pongs would mean recovery after a ping timeout, but this connection was closed
    // by its peer. Answered pings must not overwrite that reason.
    EXPECT_EQ(status->snapshot()->reason_code, ConnectionReasonCode::peer_closed);

    // A worker's report replaces a derived status unchanged.
    handle_ping_stats(app, WsPingStatsEvent{5, 3});
    handle_connection_status(app, {ConnectionStatus::failed, ConnectionReasonCode::auth_failed});
    // The failure is expected to carry the number 1, although a disconnected status and a derived
    // timeout came before it.
    EXPECT_EQ(status->terminal_snapshot(),
              (state::WsTerminalSnapshot{1, ConnectionStatus::failed, ConnectionReasonCode::auth_failed}));
}

TEST_F(WsTelemetry, AWebSocketErrorGoesOutAtOnceAndWaitsForItsFailure) {
    handle_connection_status(app, {ConnectionStatus::connected, std::nullopt});
    const auto error = vozira_shared::error::ApiError::from_code("ZELK0001").with_var("detail", "x");
    handle_websocket_error(app, error);
    ASSERT_EQ(events.sent().size(), 2u);
    EXPECT_EQ(events.sent().back().topic, "sys:error");
    // The error has already gone to the pages, but it cannot be read under number 1 until a failed
    // status arrives. Once the failure is reported, the same lookup returns it.
    EXPECT_FALSE(status->error_snapshot(1));
    handle_connection_status(app, {ConnectionStatus::failed, ConnectionReasonCode::receive_error});
    EXPECT_EQ(status->error_snapshot(1), error);
    EXPECT_EQ(record_websocket_error(*status, error), error);
}

TEST(WorkerExitTelemetry, TheZelkWorkersEndFailsOnlyASessionStillUpOrComingUp) {
    struct Case {
        // Empty stands for a session of which no status was ever stored. A worker's end must not
        // invent a failure for it.
        std::optional<ConnectionStatus> before;
        bool fails;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {ConnectionStatus::connecting, true},
        {ConnectionStatus::connected, true},
        {ConnectionStatus::reconnecting, true},
        {ConnectionStatus::disconnected, false},
        {ConnectionStatus::failed, false},
    };
    for (const auto& c : cases) {
        vk_test::RecordingEvents sent;
        app::AppHandle fresh{app::AppPaths{}, nullptr, &sent};
        fresh.state().manage(std::make_shared<state::BrokerWsStatusState>());
        auto& state = fresh.state().get<state::BrokerWsStatusState>();
        // The stored reason differs from the peer_closed that a worker's end sets. Without that
        // difference, the case that is already failed could be overwritten and still compare
        // equal. Writing to the state directly also sends no event, so the count at the end starts
        // from zero.
        if (c.before) state.update(*c.before, ConnectionReasonCode::receive_error);
        const auto before = state.snapshot();

        // The id belongs to a different worker, so even a connected session must keep its status.
        handle_worker_exit(fresh, "cqg-cqg-main");
        EXPECT_EQ(state.snapshot(), before);
        handle_worker_exit(fresh, "zelk-default");
        // The second exit finds the session already failed and must change and send nothing, which
        // is why one event is expected and not two.
        handle_worker_exit(fresh, "zelk-default");
        const state::WsStatusSnapshot failed{ConnectionStatus::failed, ConnectionReasonCode::peer_closed};
        EXPECT_EQ(state.snapshot(), c.fails ? std::optional(failed) : before);
        EXPECT_EQ(sent.sent().size(), c.fails ? 1u : 0u);
    }
}

// The bus server's restart says nothing of the session: the pages get back what the worker
// last said of it, never a "connected" of the bus's own.
TEST_F(WsTelemetry, TheBusServersFateShowsAsOutOfReachThenAsTheSessionsOwnLastStatus) {
    using infra::nats_manager::BusServerState;
    auto status_events = [&] {
        std::vector<std::string> out;
        for (const auto& sent : events.sent()) {
            const auto at = sent.payload.find(R"("event":)");
            // The marker is 8 characters long, so the object begins at at + 8. With the marker at
            // 10 and the closing brace at 40, the text starts at 18 and has 40 - 10 - 7 = 23
            // characters, the brace included. This relies on the event object holding no nested
            // object, since the first closing brace ends it.
            out.push_back(sent.payload.substr(at + 8, sent.payload.find('}', at) - at - 7));
        }
        return out;
    };
    handle_bus_server_state(app, BusServerState::died);
    // No worker has reported yet, so there is no status to give back, and the pages are told
    // disconnected without a reason.
    handle_bus_server_state(app, BusServerState::restarted);
    handle_connection_status(app, {ConnectionStatus::failed, ConnectionReasonCode::receive_error});
    handle_bus_server_state(app, BusServerState::died);
    handle_bus_server_state(app, BusServerState::restarted);
    handle_bus_server_state(app, BusServerState::given_up);
    EXPECT_EQ(status_events(), (std::vector<std::string>{
                                   R"({"reason_code":"peer_closed","status":"reconnecting"})",
                                   R"({"status":"disconnected"})",
                                   R"({"reason_code":"receive_error","status":"failed"})",
                                   R"({"reason_code":"peer_closed","status":"reconnecting"})",
                                   R"({"reason_code":"receive_error","status":"failed"})",
                                   R"({"reason_code":"connect_error","status":"failed"})",
                               }));
    // Only the worker's own reports are kept as the session's status.
    EXPECT_EQ(status->snapshot(),
              (state::WsStatusSnapshot{ConnectionStatus::failed, ConnectionReasonCode::receive_error}));
}

// A relaunch of the Zelk worker shows as reconnecting with its attempt, and its end as
// failed with the relaunch given up.
TEST_F(WsTelemetry, AWorkerRelaunchShowsItsAttemptOrThatItGaveUp) {
    show_worker_relaunch(app, {2, 3, false});
    // Unlike the bus server's changes, a relaunch is written to the stored status as well as sent
    // to the pages.
    EXPECT_EQ(status->snapshot(),
              (state::WsStatusSnapshot{ConnectionStatus::reconnecting, ConnectionReasonCode::peer_closed}));
    show_worker_relaunch(app, {3, 3, true});
    EXPECT_EQ(status->snapshot(), (state::WsStatusSnapshot{ConnectionStatus::failed, ConnectionReasonCode::peer_closed}));
    const auto sent = events.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The match runs across neighbouring keys, so it fixes their order in the text as well as
    // their values: attempt 2 of 3, not given up.
    EXPECT_NE(sent[0].payload.find(R"("relaunch":{"attempt":2,"given_up":false,"limit":3},"status":"reconnecting")"), std::string::npos)
        << sent[0].payload;
    EXPECT_NE(sent[1].payload.find(R"("reason_code":"peer_closed","relaunch":{"attempt":3,"given_up":true,"limit":3},"status":"failed")"),
              std::string::npos)
        << sent[1].payload;
}

// Mode `vj`: each connection's ping reports refresh its round-trip time while connected.
class ConnectionRtt : public ::testing::Test {
protected:
    // No event recorder is passed here, so these tests judge the handler by the stored records
    // alone.
    app::AppHandle app{app::AppPaths{}};
    state::BrokerConnectionState* connections = nullptr;

    void SetUp() override {
        app.state().manage(std::make_shared<state::BrokerConnectionState>());
        connections = &app.state().get<state::BrokerConnectionState>();
    }

    static state::BrokerConnectionRecord record(std::string id, domain::broker_dm::BrokerConnectionStatus status) {
        state::BrokerConnectionRecord r;
        r.connection_id = std::move(id);
        r.status = status;
        // A starting value that none of the single reports uses, so a time that was wrongly taken,
        // or wrongly left, shows up in the comparison.
        r.rtt_ms = 40;
        return r;
    }
};

TEST_F(ConnectionRtt, OnlyAConnectedConnectionTakesTheReportedTime) {
    using domain::broker_dm::BrokerConnectionStatus;
    for (auto status : {BrokerConnectionStatus::configured, BrokerConnectionStatus::connecting,
                        BrokerConnectionStatus::connected, BrokerConnectionStatus::disconnected,
                        BrokerConnectionStatus::failed}) {
        // Writes the whole record again under the same id, so a time taken in one round cannot
        // carry over into the next.
        connections->upsert(record("cqg-main", status));
        handle_connection_rtt(app, "cqg-main", WsPingStatsEvent{7, 3});
        auto after = connections->get("cqg-main");
        ASSERT_TRUE(after);
        auto expected = record("cqg-main", status);
        if (status == BrokerConnectionStatus::connected) expected.rtt_ms = 7;
        // Compares the whole record, so the 3 missed pongs in the report must leave the status and
        // everything else alone, even for a connected connection.
        EXPECT_EQ(*after, expected) << wire_table(status).wire[static_cast<std::size_t>(status)];
    }
    // A report for an id that is not stored must not create a record. The five rounds shared one
    // id, so the count stays 1.
    handle_connection_rtt(app, "cqg-unknown", WsPingStatsEvent{9, 0});
    EXPECT_EQ(connections->all_records().size(), 1u);
}

TEST_F(ConnectionRtt, AChangeMadeByAnotherTaskMeanwhileIsNeverLost) {
    // Read, change and write back in two steps would now and then put an older copy of the
    // record back over an account added in between.
    connections->upsert(record("cqg-main", domain::broker_dm::BrokerConnectionStatus::connected));
    constexpr int accounts = 2000;
    std::jthread reports([&] {
        for (std::uint64_t i = 0; i < accounts; ++i) handle_connection_rtt(app, "cqg-main", WsPingStatsEvent{i, 0});
    });
    // The change is made inside the update call, on the record itself, while the other thread
    // writes times to the same record. A single lost write would leave fewer than 2000 accounts.
    for (int i = 0; i < accounts; ++i)
        connections->update("cqg-main", [&](state::BrokerConnectionRecord& r) {
            r.discovered_accounts.push_back(std::to_string(i));
        });
    // The thread would join by itself at the end of the scope, but the record is read before that,
    // and the last report must be in by then.
    reports.join();
    auto after = connections->get("cqg-main");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->discovered_accounts.size(), static_cast<std::size_t>(accounts));
    // Reports run from 0 to 1999 in order on one thread, so the last time stored is 1999.
    EXPECT_EQ(after->rtt_ms, accounts - 1);
}

TEST(BrokerConnectionState, CopiesOutAndKeepsTheLaterOfTwoRecordsWithOneId) {
    state::BrokerConnectionState connections;
    state::BrokerConnectionRecord a;
    a.connection_id = "cqg-a";
    a.display_name = "first";
    auto later = a;
    later.display_name = "second";
    // Both records carry the same id, and the one later in the list has to win.
    connections.replace_all({a, later});
    ASSERT_EQ(connections.all_records().size(), 1u);
    auto copy = connections.get("cqg-a");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->display_name, "second");
    copy->display_name = "changed outside";
    // The change above went to the caller's copy, so a fresh read must still give the stored name.
    EXPECT_EQ(connections.get("cqg-a")->display_name, "second");
    EXPECT_EQ(connections.remove("cqg-none"), std::nullopt);
    // Removing hands back the removed record, while an unknown id gives nothing and leaves the
    // store as it was.
    EXPECT_EQ(connections.remove("cqg-a")->display_name, "second");
    EXPECT_TRUE(connections.all_records().empty());
}

}  // namespace
