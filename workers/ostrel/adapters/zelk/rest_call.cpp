#include "workers/ostrel/adapters/zelk/rest_call.hpp"

#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace ostrel::adapters::zelk {

namespace asio = boost::asio;

namespace {

// The envelope checked under `code`; the document when it is accepted.
Result<ZelkDocument, ApiError> accepted(Result<ZelkDocument, ApiError> document, ErrorCode code) {
    if (!document) return document;
    if (auto checked = check_zelk_response_code(*document, code); !checked) return std::move(checked).error();
    return document;
}

}  // namespace

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(NetworkEndpoint endpoint, std::string path,
                                                               std::string token, ErrorCode code) {
    std::string url = build_zelk_url(endpoint, path);
    auto client = co_await certs::http_client_for_endpoint(endpoint);
    if (!client) co_return std::move(client).error();
    auto document = co_await client->get_with_auth(std::move(url), std::move(token));
    co_return accepted(std::move(document), code);
}

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(NetworkEndpoint endpoint, std::string path,
                                                                std::string token, std::string json_body,
                                                                ErrorCode code) {
    std::string url = build_zelk_url(endpoint, path);
    auto client = co_await certs::http_client_for_endpoint(endpoint);
    if (!client) co_return std::move(client).error();
    auto document = co_await client->post_with_auth(std::move(url), std::move(token), std::move(json_body));
    co_return accepted(std::move(document), code);
}

}  // namespace ostrel::adapters::zelk
