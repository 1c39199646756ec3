#pragma once
// The real `Ostrel` worker of kind zelk against a real nats-server and the simulated
// Zelk back-end over pinned TLS, with short session pauses: its endpoints set, a login
// on NATS, the frames the back-end received and the events the worker published. The
// heartbeat, also the longest a write may take, is short enough for the silent back-end's
// cases to see the connection dropped in seconds, and long enough that a sanitized worker
// on a loaded machine is never taken for a stuck one.

#include <nlohmann/json.hpp>

#include <boost/asio/thread_pool.hpp>

#include "tests/support/zelk_sim.hpp"
#include "tests/workers/ostrel/worker_fixture.hpp"
#include "tests/workers/ostrel/zelk_event_log.hpp"

namespace vk_test {

class ZelkWorker : public Worker {
protected:
    using json = nlohmann::json;

    void SetUp() override {
        worker = start({"--ostrel", "zelk"}, {{"VOZIRA_ZELK_TLS_CERT_CACHE_DIR", cache.path().string()},
                                              {"VOZIRA_ZELK_WS_HEARTBEAT_MS", "1000"},
                                              {"VOZIRA_ZELK_WS_RECONNECT_MS", "200"},
                                              {"VOZIRA_ZELK_REAUTH_DELAY_MS", "100"}});
        ASSERT_TRUE(ask(subject("sys.ready.req")));
        json endpoints{{"trade", {{"ip", "127.0.0.1"}, {"port", sim.port()}}},
                       {"market_data", {{"ip", "127.0.0.1"}, {"port", sim.port()}}}};
        ASSERT_TRUE(ask(subject("config.endpoints.upd"), endpoints.dump()));
    }

    static std::string subject(const std::string& rest) { return worker_prefix + rest; }

    // The login's acknowledgement (the envelope's payload).
    json log_in() {
        json request{{"username", sim.username()}, {"password", sim.password()}, {"meta", {{"appEnv", "demo"}}}};
        auto reply = ask(subject("auth.login.req"), request.dump());
        EXPECT_TRUE(reply);
        return reply ? json::parse(*reply).at("payload") : json();
    }

    std::vector<json> frames(const std::string& event) const {
        std::vector<json> found;
        auto received = sim.control("GET", "/received");
        for (const auto& frame : received["frames"]) {
            if (!frame.contains("text")) continue;
            auto parsed = json::parse(frame["text"].get<std::string>());
            if (parsed.value("event", "") != event) continue;
            auto with_parsed = frame;
            with_parsed["parsed"] = std::move(parsed);
            found.push_back(std::move(with_parsed));
        }
        return found;
    }

    std::size_t rest_calls(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& r : sim.rest_requests()) count += r.at("path") == path;
        return count;
    }

    // The worker's whole log, once it has stopped; it never shows the password or a token.
    std::string stop_and_check_log(const std::vector<std::string>& tokens) {
        worker->interrupt();
        auto log = worker->finish(30s).out;
        EXPECT_EQ(log.find(sim.password()), std::string::npos) << "the password reached the log";
        for (const auto& token : tokens) EXPECT_EQ(log.find(token), std::string::npos) << "a token reached the log";
        return log;
    }

    TempFolder cache;
    ZelkSim sim;
    boost::asio::thread_pool pool{2};
    EventLog events{client(), pool.get_executor()};
    std::unique_ptr<ChildProcess> worker;
};

}  // namespace vk_test
