/*
 * Fetches an https URL with a GET request and hands out the body in pieces, all as coroutines that
 * return errors as values. HttpsClient::get resolves, connects, shakes hands, sends the request
 * and reads the head, then moves the Connection into a Response; next_piece and rest read on from
 * there. Each network wait from the connect on is armed first with its own limit, cut to what is
 * left of the request's total. Connections share one TLS context.
 */
#include "desktop/infra/https/https_get.hpp"

#include <iconv.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>

#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::https {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using vozira_shared::Result;
using Clock = std::chrono::steady_clock;

namespace {

// Makes each operation yield its error code in a tuple instead of throwing.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Whole seconds read as such: 30000 ms gives "30 s", while 1500 ms stays "1500 ms".
std::string seconds(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The charset parameter of a content type, lower-cased; empty when there is none.
std::string charset_of(std::string_view content_type) {
    // Starts at the first semicolon, so the media type itself is never taken for a parameter. The
    // first charset wins: text/html; Charset="ISO-8859-1" gives iso-8859-1.
    for (std::size_t from = content_type.find(';'); from != std::string_view::npos;) {
        auto next = content_type.find(';', from + 1);
        // For the last parameter `next` is npos and the count is far too large; substr cuts it at
        // the end of the text.
        auto parameter = vozira_shared::utils::trim_white_space(content_type.substr(from + 1, next - from - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            vozira_shared::utils::equals_ignoring_ascii_case(
                vozira_shared::utils::trim_white_space(parameter.substr(0, equals)), "charset")) {
            auto value = vozira_shared::utils::trim_white_space(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            std::string lower(value);
            for (auto& c : lower) c = vozira_shared::utils::to_ascii_lower(c);
            return lower;
        }
        from = next;
    }
    return {};
}

}  // namespace

// 404 gives "404 Not Found"; a number Beast does not list, such as 299, gives "299 <unknown status
// code>".
std::string status_text(unsigned status) {
    const auto known = http::int_to_status(status);
    if (known == http::status::unknown) return std::to_string(status) + " <unknown status code>";
    return std::to_string(status) + " " + std::string(http::obsolete_reason(known));
}

// Yields text for any input: a charset that iconv does not know is read as UTF-8, like a missing
// one, and bad bytes become replacement characters.
std::string decode_body_text(std::string_view body, std::string_view content_type) {
    const auto charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return nats_manager::lossy_utf8(body);
    iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return nats_manager::lossy_utf8(body);
    std::string out;
    std::array<char, 4096> piece{};
    // iconv's signature wants a mutable pointer, though it does not change the input.
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* to = piece.data();
        std::size_t to_left = piece.size();
        const auto done = ::iconv(converter, &in, &in_left, &to, &to_left);
        out.append(piece.data(), piece.size() - to_left);
        // E2BIG only means that the 4096-byte output piece is full. It has just been appended, so
        // the loop goes on where iconv stopped.
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out += replacement;  // a malformed or truncated sequence: one byte is skipped
        ++in;
        --in_left;
    }
    ::iconv_close(converter);
    return nats_manager::lossy_utf8(out);
}

struct HttpsClient::Tls {
    ssl::context context{ssl::context::tls_client};
};

// Lives on the heap behind a unique_ptr, so a Response can move while the stream, the buffers and
// views into `piece` stay where they are.
struct Response::Connection {
    // The total time starts here, before the name is resolved, so a slow lookup uses up part of
    // it.
    Connection(asio::any_io_executor executor, std::shared_ptr<HttpsClient::Tls> tls_in, Limits limits_in)
        : tls(std::move(tls_in)), stream(executor, tls->context), limits(limits_in), deadline(Clock::now() + limits.total) {
        // Lifts Beast's built-in body limit, which would fail large downloads; a size cap is up to
        // the reader, as in rest.
        parser.body_limit(boost::none);
        // Beast reads as much as the buffer has room for: room for a whole piece, not 512 bytes.
        buffer.reserve(64 * 1024);
    }

    // The next operation may wait `step`, and never past the request's deadline.
    void arm(std::chrono::milliseconds step) {
        // With 4 s left and a step of 10 s, the wait is 4 s and the deadline is marked as its
        // cause. Past the deadline, `left` is negative and the clamp makes it zero, so the
        // operation times out at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        deadline_armed = left <= step;
        beast::get_lowest_layer(stream).expires_after(std::clamp(left, std::chrono::milliseconds(0), step));
    }
    // Without a read limit the step is the total, and what is left of the deadline then decides.
    void arm_for_data() { arm(limits.read.value_or(limits.total)); }

    // Beast's timer closes the connection; through TLS the operation then ends as cancelled.
    HttpsError failure(const beast::error_code& ec, std::chrono::milliseconds step) const {
        // Reads the mark set by the latest arm, so it must be called before the next one, with the
        // same step, or the message names the wrong limit.
        if (ec != beast::error::timeout && ec != asio::error::operation_aborted) return {ec.message()};
        if (deadline_armed) return {"the request took longer than its limit of " + seconds(limits.total)};
        return {"nothing arrived within " + seconds(step)};
    }

    // Stands before the stream because members are initialised in this order and the stream is
    // built from its context.
    std::shared_ptr<HttpsClient::Tls> tls;
    beast::ssl_stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    ResponseHead head;
    // Stands before the deadline, whose initial value uses limits.total.
    Limits limits;
    Clock::time_point deadline;
    bool deadline_armed = false;  // whether the request's deadline, not the step's limit, ends the wait
    std::array<char, 64 * 1024> piece{};
};

Response::Response(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
Response::Response(Response&&) noexcept = default;
// Defined here, where Connection is complete, as the unique_ptr needs in order to delete it.
Response::~Response() = default;

const ResponseHead& Response::head() const { return connection_->head; }

// An empty view means the end of the body. Any other view points into the connection's `piece` and
// holds only until the next call, so it must be used or copied first.
asio::awaitable<Result<std::string_view, HttpsError>> Response::next_piece() {
    auto& c = *connection_;
    while (!c.parser.is_done()) {
        auto& body = c.parser.get().body();
        // Set anew on each round, because the parser moves both values forward as it fills the
        // buffer.
        body.data = c.piece.data();
        body.size = c.piece.size();
        c.arm_for_data();
        auto [ec, read] = co_await http::async_read_some(c.stream, c.buffer, c.parser, as_result);
        // The parser reports a full piece this way; it is a normal result, not a failure.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) co_return c.failure(ec, c.limits.read.value_or(c.limits.total));
        // `size` is now the room left over: 65536 - 61440 gives 4096 bytes. A read that brought no
        // body bytes, such as chunk framing, loops again, since an empty view would look like the
        // end.
        if (const auto got = c.piece.size() - body.size; got > 0) co_return std::string_view(c.piece.data(), got);
    }
    co_return std::string_view{};
}

asio::awaitable<Result<std::string, HttpsError>> Response::rest(std::size_t limit) {
    std::string body;
    for (;;) {
        auto piece = co_await next_piece();
        if (!piece) co_return std::move(piece).error();
        if (piece->empty()) co_return body;
        // Tested before the append, so the text never grows past the limit; a body of exactly
        // `limit` bytes is accepted. Pieces already taken through next_piece do not count.
        if (body.size() + piece->size() > limit)
            co_return HttpsError{"the body is longer than " + std::to_string(limit) + " bytes"};
        body.append(*piece);
    }
}

// The context calls throw on failure, for instance for an unreadable certificate file, and the
// catch turns that into the error result. The extra file adds to the system's certificates and
// does not replace them.
Result<HttpsClient, HttpsError> HttpsClient::build(Limits limits, const std::optional<std::filesystem::path>& extra_ca_file) {
    try {
        auto tls = std::make_shared<Tls>();
        tls->context.set_default_verify_paths();
        if (extra_ca_file) tls->context.load_verify_file(extra_ca_file->string());
        tls->context.set_verify_mode(ssl::verify_peer);
        return HttpsClient(std::move(tls), limits);
    } catch (const boost::system::system_error& e) {
        return HttpsError{e.what()};
    }
}

asio::awaitable<Result<Response, HttpsError>> HttpsClient::get(const WebUrl& url) const {
    if (url.scheme != "https") co_return HttpsError{"only https URLs are fetched"};
    auto executor = co_await asio::this_coro::executor;
    auto connection = std::make_unique<Response::Connection>(executor, tls_, limits_);
    auto& c = *connection;
    // A bracketed IPv6 host is resolved and checked without its brackets.
    const std::string host = url.host.starts_with('[') ? url.host.substr(1, url.host.size() - 2) : url.host;
    tcp::resolver resolver(executor);
    const auto port = std::to_string(url.effective_port());
    // May give several addresses; the connect below tries them in turn under one limit.
    auto [resolve_ec, endpoints] = co_await resolver.async_resolve(host, port, as_result);
    if (resolve_ec) co_return HttpsError{"cannot resolve " + host + ": " + resolve_ec.message()};
    c.arm(limits_.connect);
    auto [connect_ec, endpoint] = co_await beast::get_lowest_layer(c.stream).async_connect(endpoints, as_result);
    if (connect_ec) co_return c.failure(connect_ec, limits_.connect);
    beast::get_lowest_layer(c.stream).socket().set_option(tcp::no_delay(true));
    beast::error_code address_ec;
    // Used only as a test: an error means the host is a name and not an IP address. Only names go
    // into the TLS greeting, as the server name extension does not allow addresses.
    asio::ip::make_address(host, address_ec);
    if (address_ec && !SSL_set_tlsext_host_name(c.stream.native_handle(), host.c_str()))
        co_return HttpsError{"cannot name the server " + host + " in the TLS greeting"};
    // Must be set before the handshake. Checking the chain alone would accept a valid certificate
    // issued for some other host.
    c.stream.set_verify_callback(ssl::host_name_verification(host));
    // The handshake gets the connect limit afresh, not the remainder of the one above.
    c.arm(limits_.connect);
    auto [handshake_ec] = co_await c.stream.async_handshake(ssl::stream_base::client, as_result);
    if (handshake_ec) co_return c.failure(handshake_ec, limits_.connect);

    http::request<http::empty_body> request{http::verb::get, url.request_target(), 11};
    // The header keeps the brackets of an IPv6 host and names a port only when the URL does.
    request.set(http::field::host, url.port ? url.host + ":" + std::to_string(*url.port) : url.host);
    c.arm(limits_.total);
    auto [write_ec, written] = co_await http::async_write(c.stream, request, as_result);
    if (write_ec) co_return c.failure(write_ec, limits_.total);
    c.arm_for_data();
    // This read may already bring the start of the body into c.buffer, where next_piece finds it.
    auto [head_ec, head_read] = co_await http::async_read_header(c.stream, c.buffer, c.parser, as_result);
    if (head_ec) co_return c.failure(head_ec, limits_.read.value_or(limits_.total));
    const auto& message = c.parser.get();
    // Any status counts as a success here, redirects and errors included; the caller has to look
    // at it.
    c.head.status = message.result_int();
    // Left unset when the server sends no length, as with a chunked body.
    if (auto length = c.parser.content_length()) c.head.content_length = *length;
    c.head.content_type = std::string(message[http::field::content_type]);
    co_return Response(std::move(connection));
}

}  // namespace vozira_kelvo::infra::https
