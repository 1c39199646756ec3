// After the bus server came back, the badge shows what the Zelk worker says of its session
// now, not only the last report heard before the bus went down: reports published while it
// was down never arrived.

#include <gtest/gtest.h>

#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "tests/desktop/sign_in_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vozira_kelvo;
using infra::nats_manager::BusServerState;
using state::ConnectionReasonCode;
using state::ConnectionStatus;
using state::WsStatusSnapshot;

class WorkerStatusAfterBusRestart : public vk_test::SignInTest {
protected:
    static services::broker_services::AckWaitParams quick_wait() {
        auto wait = services::broker_services::worker_status_wait();
        wait.attempts = 10;
        wait.attempt_limit = 200ms;
        wait.pause = 20ms;
        return wait;
    }
};

TEST_F(WorkerStatusAfterBusRestart, TheWorkersAnswerReplacesTheLastStatusHeard) {
    ws().update(ConnectionStatus::connected, std::nullopt);
    vk_test::FakeAdapterWorker status_query(server.url(), vk_test::zelk_subject_prefix,
                                            {{"sys.conn.req", R"({"ok":true,"data":{"status":"failed","reason_code":"auth_failed"}})"}});
    services::broker_services::handle_bus_server_state(app, BusServerState::restarted, quick_wait());
    const WsStatusSnapshot failed{ConnectionStatus::failed, ConnectionReasonCode::auth_failed};
    ASSERT_TRUE(vk_test::eventually([&] { return ws().snapshot() == failed; }, 10s));
    EXPECT_FALSE(status_query.bodies("sys.conn.req").empty());
    const auto sent = events.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().payload.find(R"({"reason_code":"auth_failed","status":"failed"})"), std::string::npos)
        << sent.back().payload;
}

}  // namespace
