/*
 * Sends requests to the back-end through a single process-wide gate. A request is built with its
 * URL and token header, waits for a pass, gets the endpoint's client, and makes one exchange; the
 * authorised forms then check the envelope of the answer. Callers without a token use call_backend
 * directly and must check the envelope themselves.
 */
#include "workers/ostrel/adapters/zelk/rest_call.hpp"

#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"
#include "workers/ostrel/runtime/task_gate.hpp"

namespace ostrel::adapters::zelk {

namespace asio = boost::asio;
using certs::HttpRequest;

namespace {

// The worker's one bound; never destroyed, as calls may still be unwinding at exit.
runtime::TaskGate& backend_calls() {
    static auto* gate = new runtime::TaskGate(backend_calls_at_once, backend_calls_waiting);
    return *gate;
}

// Not logged here: the request it fails logs its failure.
ApiError busy_error() {
    // With 8 running and 32 waiting, a 41st call gets this error, its detail reading "8 back-end
    // calls running and 32 waiting".
    return ApiError::from_code("BW0002").with_var("detail", std::to_string(backend_calls_at_once) +
                                                                " back-end calls running and " +
                                                                std::to_string(backend_calls_waiting) + " waiting");
}

// The envelope checked under `code`; the document when it is accepted.
Result<ZelkDocument, ApiError> accepted(Result<ZelkDocument, ApiError> document, ErrorCode code) {
    // A client or gate error passes through with its own code; `code` only marks a rejected
    // envelope.
    if (!document) return document;
    if (auto checked = check_zelk_response_code(*document, code); !checked) return std::move(checked).error();
    return document;
}

}  // namespace

asio::awaitable<Result<ZelkDocument, ApiError>> call_backend(NetworkEndpoint endpoint, HttpRequest request) {
    // The pass is taken before the client is looked up, so the pin check counts against the bound
    // too. As the first local it is destroyed last, after the client.
    auto pass = co_await backend_calls().enter();
    if (!pass) co_return busy_error();
    auto client = co_await certs::http_client_for_endpoint(endpoint);
    if (!client) co_return std::move(client).error();
    auto document = co_await client->call(std::move(request));
    co_return document;
}

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(NetworkEndpoint endpoint, std::string path,
                                                               std::string token, ErrorCode code) {
    // The URL is built here because the next statement moves the endpoint away. A token "abc"
    // gives the header value "JWT abc"; the last member, the body, is none for a GET.
    HttpRequest request{HttpRequest::Method::get, build_zelk_url(endpoint, path), "JWT " + token, std::nullopt};
    auto document = co_await call_backend(std::move(endpoint), std::move(request));
    co_return accepted(std::move(document), code);
}

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(NetworkEndpoint endpoint, std::string path,
                                                                std::string token, std::string json_body,
                                                                ErrorCode code) {
    HttpRequest request{HttpRequest::Method::post, build_zelk_url(endpoint, path), "JWT " + token,
                        std::move(json_body)};
    auto document = co_await call_backend(std::move(endpoint), std::move(request));
    co_return accepted(std::move(document), code);
}

}  // namespace ostrel::adapters::zelk
