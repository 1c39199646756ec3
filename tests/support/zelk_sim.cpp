#include "tests/support/zelk_sim.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

#include "shared/json/codec.hpp"

namespace vk_test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = vozira_shared::json;

json::JsonValue parsed(const std::string& text) {
    auto value = json::parse(text);
    if (!value) throw std::runtime_error("not JSON: " + text.substr(0, 200));
    return std::move(value).value();
}

const json::JsonValue& at(const json::JsonValue& value, std::string_view key) {
    const auto* object = value.get_if<json::JsonObject>();
    const auto* member = object ? object->find(key) : nullptr;
    if (!member) throw std::runtime_error("no member " + std::string(key));
    return *member;
}

std::uint16_t port_of(const json::JsonValue& announcement, std::string_view key) {
    return static_cast<std::uint16_t>(*at(announcement, key).get_if<std::uint64_t>());
}

}  // namespace

HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    boost::system::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    return {response.result_int(), response.body()};
}

ZelkSim::ZelkSim(std::vector<std::string> options) {
    std::vector<std::string> args{"-m", "zelk_sim", "--mode", "plain"};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", args,
                                              std::vector<EnvChange>{{"PYTHONDONTWRITEBYTECODE", "1"}},
                                              VK_PEERS_DIR);
    auto line = process_->read_output_line(std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the Zelk simulator did not start");
    auto announcement = parsed(*line);
    port_ = port_of(announcement, "port");
    control_port_ = port_of(announcement, "control_port");
}

json::JsonValue ZelkSim::control(const std::string& method, const std::string& path, const std::string& body) const {
    auto reply = http_request(control_port_, method, path, body);
    if (reply.status != 200) throw std::runtime_error("control " + path + ": " + reply.body);
    return parsed(reply.body);
}

json::JsonValue ZelkSim::rest(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& token) const {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!token.empty()) headers.emplace_back("Authorization", "JWT " + token);
    return parsed(http_request(port_, method, path, body, headers).body);
}

json::JsonValue ZelkSim::login(const std::string& user, const std::string& password) const {
    json::JsonObject body;
    body.insert_or_assign("user_id", user);
    body.insert_or_assign("password", password);
    auto reply = rest("POST", "/user/login", json::write_text(json::JsonValue(std::move(body))));
    const auto& code = at(reply, "response_code");
    if (!code.get_if<std::uint64_t>() || *code.get_if<std::uint64_t>() != 0) {
        throw std::runtime_error("login refused: " + json::write_text(reply));
    }
    return at(reply, "result");
}

std::vector<std::string> ZelkSim::received_texts() const {
    std::vector<std::string> texts;
    auto received = control("GET", "/received");
    for (const auto& frame : *at(received, "frames").get_if<json::JsonArray>()) {
        const auto* object = frame.get_if<json::JsonObject>();
        const auto* text = object ? object->find("text") : nullptr;
        if (text && text->get_if<std::string>()) texts.push_back(*text->get_if<std::string>());
    }
    return texts;
}

}  // namespace vk_test
