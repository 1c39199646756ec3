/*
 * Fetches the back-end's product rows and turns them into wire-model products. handle_message
 * gives answer_request its texts and a callback; the callback passes the endpoint and the
 * request's token to fetch_product_list, which does the GET and leaves the conversion to
 * products_of. A failed GET, decode or row conversion travels back as an ApiError, so no partial
 * list is returned.
 */
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_product.hpp"

#include "workers/ostrel/adapters/zelk/domain/product_dm.hpp"
#include "workers/ostrel/adapters/zelk/request_flow.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/metadata_common.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_product {

namespace asio = boost::asio;
using service::ApiError;
using vozira_shared::nats::nats_payload::ostrel::GetMetaDataRequest;

namespace {

// The accepted answer's rows as wire-model products; one row that fails fails them all.
Result<std::vector<Product>, ApiError> products_of(const ZelkDocument& document) {
    std::vector<Product> products;
    // A null result counts as no products, so it has to return before the decode below, which
    // expects a list of rows.
    if (document.result_is_null()) return products;
    auto rows = document.read_member<std::vector<domain::ZelkProductRow>>("result");
    if (!rows)
        return ApiError::from_code("MD0002")
            .with_msg("failed to decode ZELK product list: " + rows.error().full_text())
            .with_key("MD0002.productListDecodeFailed");
    products.reserve(rows->size());
    for (auto& row : *rows) {
        auto product = std::move(row.fields).into_shared();
        // The first row that fails ends the loop with its own error, and the products converted so
        // far are dropped.
        if (!product) return std::move(product).error();
        products.push_back(std::move(product).value());
    }
    return products;
}

}  // namespace

asio::awaitable<Result<std::vector<Product>, ApiError>> fetch_product_list(NetworkEndpoint endpoint, std::string token) {
    auto document = co_await authorized_get(endpoint, "/user/metadata/product_list", std::move(token), "ZELK0001");
    if (!document) co_return std::move(document).error();
    auto products = products_of(*document);
    // The size is logged only for a converted list; an error goes back without this line.
    if (products) log_result_size("zelk product_list result size in bytes", *products);
    co_return products;
}

asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message) {
    // Built on the first message and kept for the program's life, so it outlasts a coroutine
    // suspended while referring to it.
    static const RequestTexts texts{
        "product list",
        metadata_log,
        "received invalid product list payload",
        ApiError::from_code("MD0003").with_msg("invalid product list payload").with_key("MD0003.invalidProductListPayload"),
        "no trade endpoint configured for product_list request",
        missing_trade_endpoint(),
        "MD0001",
        "fetching product list failed",
        "Failed to send product list response",
        "MD0003",
        "received product list request",
    };
    auto fetch = [](NetworkEndpoint endpoint, GetMetaDataRequest request) {
        return fetch_product_list(std::move(endpoint), std::move(request.token));
    };
    auto handled = co_await answer_request<GetMetaDataRequest, std::vector<Product>>(std::move(client), std::move(message), texts, fetch);
    co_return handled;
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_product
