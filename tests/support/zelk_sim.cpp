#include "tests/support/zelk_sim.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace vk_test {

namespace beast = boost::beast;
namespace http = beast::http;

ZelkSim::ZelkSim(std::vector<std::string> options) {
    std::vector<std::string> args{"-m", "zelk_sim", "--log-level", "ERROR"};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", args,
                                              std::vector<EnvChange>{{"PYTHONDONTWRITEBYTECODE", "1"}},
                                              std::string(VK_PEERS_DIR));
    auto line = process_->read_output_line(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the Zelk simulator did not start");
    announcement_ = nlohmann::json::parse(*line);
}

namespace {

// One HTTP exchange with JSON in and out on a loopback port; throws on a status other than 200.
nlohmann::json exchange(std::uint16_t port, const std::string& method, const std::string& path,
                        const nlohmann::json& body, const std::string& token) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::string_body> request{method == "GET" ? http::verb::get : http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!token.empty()) request.set(http::field::authorization, "JWT " + token);
    if (!body.is_null()) {
        request.set(http::field::content_type, "application/json");
        request.body() = body.dump();
    } else if (method != "GET") {
        request.body() = "{}";
    }
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result_int() != 200)
        throw std::runtime_error(path + " answered " + std::to_string(response.result_int()) + ": " + response.body());
    return nlohmann::json::parse(response.body());
}

}  // namespace

nlohmann::json ZelkSim::control(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    return exchange(announcement_.at("control_port").get<std::uint16_t>(), method, path, body, "");
}

nlohmann::json ZelkSim::rest(const std::string& method, const std::string& path, const nlohmann::json& body,
                             const std::string& token) const {
    return exchange(port(), method, path, body, token);
}

nlohmann::json ZelkSim::rest_requests() const { return control("GET", "/received").at("requests"); }

int ZelkSim::certificate_fetches() const { return control("GET", "/received").at("certificate_fetches").get<int>(); }

}  // namespace vk_test
