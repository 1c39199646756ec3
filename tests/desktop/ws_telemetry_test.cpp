// The Zelk worker's connection telemetry handlers: what reaches the states and the pages.

#include <gtest/gtest.h>

#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using state::ConnectionReasonCode;
using state::ConnectionStatus;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;
using vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent;

class WsTelemetry : public ::testing::Test {
protected:
    vk_test::RecordingEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    state::BrokerWsStatusState* status = nullptr;

    void SetUp() override {
        app.state().manage(std::make_shared<state::BrokerWsStatusState>());
        app.state().manage(std::make_shared<state::BrokerWsPingState>());
        status = &app.state().get<state::BrokerWsStatusState>();
    }

    // The kinds sent since the last call, with the status words of status events.
    std::vector<std::string> sent_since(std::size_t& seen) {
        std::vector<std::string> kinds;
        auto sent = events.sent();
        for (; seen < sent.size(); ++seen) {
            const auto& payload = sent[seen].payload;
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
        EXPECT_NE(events.sent().back().payload.find("\"total_missed_pongs\":" + std::to_string(step.total)),
                  std::string::npos)
            << events.sent().back().payload;
    }
    EXPECT_EQ(status->snapshot()->reason_code, ConnectionReasonCode::pong_recovered);
}

TEST_F(WsTelemetry, NoPongsMissedChangesOnlyAStatusLostToPingTimeout) {
    handle_connection_status(app, {ConnectionStatus::disconnected, ConnectionReasonCode::peer_closed});
    std::size_t seen = 1;
    handle_ping_stats(app, WsPingStatsEvent{5, 0});
    EXPECT_EQ(sent_since(seen), std::vector<std::string>{"ping"});
    EXPECT_EQ(status->snapshot()->reason_code, ConnectionReasonCode::peer_closed);

    // A worker's report replaces a derived status unchanged.
    handle_ping_stats(app, WsPingStatsEvent{5, 3});
    handle_connection_status(app, {ConnectionStatus::failed, ConnectionReasonCode::auth_failed});
    EXPECT_EQ(status->terminal_snapshot(),
              (state::WsTerminalSnapshot{1, ConnectionStatus::failed, ConnectionReasonCode::auth_failed}));
}

TEST_F(WsTelemetry, AWebSocketErrorGoesOutAtOnceAndWaitsForItsFailure) {
    handle_connection_status(app, {ConnectionStatus::connected, std::nullopt});
    const auto error = vozira_shared::error::ApiError::from_code("ZELK0001").with_var("detail", "x");
    handle_websocket_error(app, error);
    ASSERT_EQ(events.sent().size(), 2u);
    EXPECT_EQ(events.sent().back().topic, "sys:error");
    EXPECT_FALSE(status->error_snapshot(1));
    handle_connection_status(app, {ConnectionStatus::failed, ConnectionReasonCode::receive_error});
    EXPECT_EQ(status->error_snapshot(1), error);
    EXPECT_EQ(record_websocket_error(*status, error), error);
}

}  // namespace
