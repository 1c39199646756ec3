/*
 * Makes one blocking HTTP request to a loopback port on a fresh connection and returns the parsed
 * JSON answer.
 */
#include "tests/support/http_json.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace vk_test {

namespace beast = boost::beast;
namespace http = beast::http;

nlohmann::json http_json_exchange(std::uint16_t port, const std::string& method, const std::string& path,
                                  const nlohmann::json& body, const std::string& token) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    // Any method other than GET goes out as POST; 11 stands for HTTP/1.1.
    http::request<http::string_body> request{method == "GET" ? http::verb::get : http::verb::post, path, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!token.empty()) request.set(http::field::authorization, "JWT " + token);
    if (!body.is_null()) {
        request.set(http::field::content_type, "application/json");
        request.body() = body.dump();
    } else if (method != "GET") {
        request.body() = "{}";
    }
    // Sets the Content-Length from the body, so it must follow the last change to the body.
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    // The answer's body goes into the exception, so a failed test shows what the server said. A
    // 200 with an empty body still throws, from the parse below.
    if (response.result_int() != 200)
        throw std::runtime_error(path + " answered " + std::to_string(response.result_int()) + ": " + response.body());
    return nlohmann::json::parse(response.body());
}

}  // namespace vk_test
