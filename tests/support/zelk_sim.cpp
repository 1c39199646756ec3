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

nlohmann::json ZelkSim::control(const std::string& method, const std::string& path, const nlohmann::json& body) const {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    std::string port = std::to_string(announcement_.at("control_port").get<int>());
    stream.connect(resolver.resolve("127.0.0.1", port));
    http::request<http::string_body> request{method == "GET" ? http::verb::get : http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1:" + port);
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
        throw std::runtime_error("control " + path + " answered " + std::to_string(response.result_int()) + ": " +
                                 response.body());
    return nlohmann::json::parse(response.body());
}

nlohmann::json ZelkSim::rest_requests() const { return control("GET", "/received").at("requests"); }

int ZelkSim::certificate_fetches() const { return control("GET", "/received").at("certificate_fetches").get<int>(); }

}  // namespace vk_test
