#pragma once
// Strategy contracts for the cache and command tests: valid ones told apart by name, date
// and price formula, their JSON as the pages and the worker write it, and a clock the test
// moves.

#include <chrono>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace vk_test {

using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

// A contract that passes every rule of the create and update check.
inline StrategyContract spread(std::string name, std::string date, std::string formula = "p1-p2") {
    return {std::move(name), std::move(date), std::move(formula), 0.5, 1.0, "10",
            {{1, "KMX", "cu", "2607", 1, 1.0, -1, 2, -1, "1,2", 1, -1, -1, -1, 0}}};
}

inline std::string json_of(const StrategyContract& contract) { return vozira_shared::json::write_text(contract); }

// The worker's acknowledgement carrying `data` (a JSON text).
inline std::string ack_with(const std::string& data) { return R"({"ok":true,"data":)" + data + "}"; }

inline std::string list_ack(const std::vector<StrategyContract>& contracts, const std::string& group) {
    return ack_with(vozira_shared::json::write_text(StrategyContractList{contracts, group}));
}

// The monotonic time the cache reads; tests move it.
struct TestClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    auto reader() {
        return [this] { return now; };
    }
};

}  // namespace vk_test
