#include "workers/ostrel/adapters/zelk/restful_events/metadata/metadata_common.hpp"

#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata {

namespace asio = boost::asio;

namespace {

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_call(NetworkEndpoint endpoint, std::string path,
                                                                std::string token,
                                                                std::optional<std::string> json_body) {
    std::string url = build_zelk_url(endpoint, path);
    auto client = co_await certs::http_client_for_endpoint(endpoint);
    if (!client) co_return std::move(client).error();
    // Awaited in a statement of its own: GCC 12 mishandles a co_await inside ?:.
    Result<ZelkDocument, ApiError> document = ApiError::from_code("HT0001");
    if (json_body) document = co_await client->post_with_auth(std::move(url), std::move(token), std::move(*json_body));
    else document = co_await client->get_with_auth(std::move(url), std::move(token));
    if (!document) co_return std::move(document).error();
    if (auto accepted = check_zelk_response_code(*document, "ZELK0001"); !accepted) co_return std::move(accepted).error();
    co_return std::move(document).value();
}

}  // namespace

ApiError missing_trade_endpoint() {
    return ApiError::from_code("MD0001")
        .with_msg("no trade endpoint configured for ostrel")
        .with_key("MD0001.tradeEndpointMissing");
}

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(const NetworkEndpoint& endpoint, std::string_view path,
                                                               std::string token) {
    return authorized_call(endpoint, std::string(path), std::move(token), std::nullopt);
}

asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(const NetworkEndpoint& endpoint, std::string_view path,
                                                                std::string token, std::string json_body) {
    return authorized_call(endpoint, std::string(path), std::move(token), std::move(json_body));
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata
