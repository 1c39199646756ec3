#pragma once
// The real worker (`--ostrel cqg --broker-instance conn-1`) against a real nats-server with
// the run's user key and the simulated CQG WebAPI server, with every event it publishes
// recorded, the ClientMsgs the simulator decoded, and a check that its log never shows the
// password.

#include <nlohmann/json.hpp>

#include <boost/asio/thread_pool.hpp>

#include "tests/support/cqg_sim.hpp"
#include "tests/support/eventually.hpp"
#include "tests/workers/ostrel/worker_fixture.hpp"
#include "tests/workers/ostrel/zelk_event_log.hpp"

namespace vk_test {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::string cqg_prefix = "broker.cqg.conn-1.";
inline const std::string cqg_password = "sim-secret-pass";

class CqgWorker : public Worker {
public:
    void SetUp() override { start_worker(); }

    void start_worker(std::vector<vk_test::EnvChange> more = {}) {
        std::vector<vk_test::EnvChange> env{{"VOZIRA_CQG_KEEPALIVE_MS", "400"},
                                            {"VOZIRA_CQG_ACCOUNTS_WAIT_MS", "1500"},
                                            {"VOZIRA_CQG_LOGON_WAIT_MS", "1500"},
                                            {"VOZIRA_LOG", "info"}};
        env.insert(env.end(), more.begin(), more.end());
        worker = start({"--ostrel", "cqg", "--broker-instance", "conn-1"}, std::move(env));
        ASSERT_TRUE(ask(cqg_prefix + "sys.ready.req"));
    }

    void set_endpoint(const std::string& ip, int port) {
        json endpoints{{"trade", {{"ip", ip}, {"port", port}}}, {"market_data", {{"ip", ip}, {"port", port}}}};
        ASSERT_TRUE(ask(cqg_prefix + "config.endpoints.upd", endpoints.dump()));
    }
    void set_endpoint(const vk_test::CqgSim& at) { set_endpoint(at.address(), 0); }

    // A request's acknowledgement (the envelope's payload).
    json request(const std::string& rest, const json& body) {
        auto reply = ask(cqg_prefix + rest, body.dump());
        EXPECT_TRUE(reply) << rest;
        return reply ? json::parse(*reply).at("payload") : json();
    }
    json log_in(const std::string& username = "trader", const std::string& secret = cqg_password) {
        return request("auth.login.req", {{"username", username}, {"password", secret}});
    }

    // The ClientMsgs the simulator decoded, in order.
    std::vector<json> client_msgs(const vk_test::CqgSim& at) {
        std::vector<json> messages;
        for (const auto& entry : at.received("client_msg")) messages.push_back(entry.at("message"));
        return messages;
    }

    // The worker's log once it stopped; it never shows the password.
    std::string stop_and_check_log() {
        worker->interrupt();
        auto log = worker->finish(30s).out;
        EXPECT_EQ(log.find(cqg_password), std::string::npos) << "the password reached the log";
        return log;
    }

    vk_test::CqgSim sim;
    boost::asio::thread_pool pool{2};
    vk_test::EventLog events{client(), pool.get_executor(), cqg_prefix};
    std::unique_ptr<vk_test::ChildProcess> worker;
};

}  // namespace vk_test
