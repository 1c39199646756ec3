/*
 * Starts the Python simulator and blocks until its first output line, a JSON announcement that
 * supplies the ports for later requests: control calls go to control_port with an empty token,
 * REST calls to port with the caller's.
 */
#include "tests/support/zelk_sim.hpp"

#include <stdexcept>

#include "tests/support/http_json.hpp"

namespace vk_test {

ZelkSim::ZelkSim(std::vector<std::string> options) {
    std::vector<std::string> args{"-m", "zelk_sim", "--log-level", "ERROR"};
    // Caller options follow the fixed ones: {"--mode", "plain"} gives -m zelk_sim --log-level
    // ERROR --mode plain.
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", args,
                                              std::vector<EnvChange>{{"PYTHONDONTWRITEBYTECODE", "1"}},
                                              std::string(VK_PEERS_DIR));
    auto line = process_->read_output_line(std::chrono::seconds(30));
    // A throw here or from the parse below still destroys process_, because members already built
    // are unwound when a constructor fails.
    if (!line) throw std::runtime_error("the Zelk simulator did not start");
    announcement_ = nlohmann::json::parse(*line);
}

nlohmann::json ZelkSim::control(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    return http_json_exchange(announcement_.at("control_port").get<std::uint16_t>(), method, path, body, "");
}

nlohmann::json ZelkSim::rest(const std::string& method, const std::string& path, const nlohmann::json& body,
                             const std::string& token) const {
    return http_json_exchange(port(), method, path, body, token);
}

nlohmann::json ZelkSim::rest_requests() const { return control("GET", "/received").at("requests"); }

int ZelkSim::certificate_fetches() const { return control("GET", "/received").at("certificate_fetches").get<int>(); }

}  // namespace vk_test
