/*
 * Starts the simulator as a Python child process and keeps the JSON line it announces itself with.
 * Addresses and the control port are read from that announcement, and scripting, sending and
 * reading back all go through control as HTTP exchanges.
 */
#include "tests/support/cqg_sim.hpp"

#include <stdexcept>

#include "tests/support/http_json.hpp"

namespace vk_test {

CqgSim::CqgSim(std::vector<std::string> options) {
    std::vector<std::string> args{"-m", "cqg_sim"};
    args.insert(args.end(), options.begin(), options.end());
    // Python's -m looks for the module in the working directory, hence VK_PEERS_DIR.
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", args,
                                              std::vector<EnvChange>{{"PYTHONDONTWRITEBYTECODE", "1"}},
                                              std::string(VK_PEERS_DIR));
    auto line = process_->read_output_line(std::chrono::seconds(30));
    // No line means a time-out or an ended stream; process_ is already built, so the throw also
    // kills the child.
    if (!line) throw std::runtime_error("the CQG simulator did not start");
    announcement_ = nlohmann::json::parse(*line);
}

std::string CqgSim::address() const {
    const bool tls = announcement_.at("mode") == "tls";
    return (tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port());
}

void CqgSim::send(const nlohmann::json& frames, int connection) const {
    control("POST", "/send", {{"frames", frames}, {"connection", connection}});
}

std::vector<nlohmann::json> CqgSim::received(const std::string& kind) const {
    std::vector<nlohmann::json> entries;
    // Fetches the full list anew on each call and keeps its order.
    for (const auto& entry : received())
        if (entry.at("kind") == kind) entries.push_back(entry);
    return entries;
}

nlohmann::json CqgSim::control(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    return http_json_exchange(announcement_.at("control_port").get<std::uint16_t>(), method, path, body);
}

}  // namespace vk_test
