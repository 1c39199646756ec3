/*
 * Answers contract-list requests by posting the asked products to the back-end and converting the
 * returned rows to wire-model contracts grouped by product. The handler supplies the texts, error
 * codes and a fetch function, and answer_request drives them. Conversion is all or nothing: a
 * caller gets the full map or one error.
 */
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_contracts.hpp"

#include "workers/ostrel/adapters/zelk/domain/contract_dm.hpp"
#include "workers/ostrel/adapters/zelk/request_flow.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/metadata_common.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_contracts {

namespace asio = boost::asio;
using service::ApiError;
using vozira_shared::nats::nats_payload::ostrel::GetMetaDataRequest;

// A query of ["A","B"] asks for two products. A missing query, a bare "A" or malformed JSON yields
// an empty list, not an error, and the request is still sent with it.
ContractListPayload contract_list_payload(const std::optional<std::string>& query) {
    if (!query) return {};
    auto products = vozira_shared::json::read_text<std::vector<std::string>>(*query);
    if (!products) return {};
    return ContractListPayload{std::move(products).value()};
}

namespace {

// The accepted answer's rows as wire-model contracts; one row that fails fails them all.
Result<ContractsByProduct, ApiError> contracts_of(const ZelkDocument& document) {
    ContractsByProduct contracts;
    // A null result counts as a success with no contracts.
    if (document.result_is_null()) return contracts;
    auto rows = document.read_member<std::map<std::string, std::vector<domain::ZelkContractRow>>>("result");
    if (!rows)
        return ApiError::from_code("MD0002")
            .with_msg("failed to decode ZELK contract list: " + rows.error().full_text())
            .with_key("MD0002.contractListDecodeFailed");
    for (auto& [product, product_rows] : *rows) {
        // The entry is created before its rows are looked at, so a product with an empty row list
        // still appears in the reply.
        auto& list = contracts.contracts_by_product[product];
        list.reserve(product_rows.size());
        for (auto& row : product_rows) {
            auto contract = std::move(row.fields).into_shared();
            // Returning here discards the contracts converted so far, those of earlier products
            // included.
            if (!contract) return std::move(contract).error();
            list.push_back(std::move(contract).value());
        }
    }
    return contracts;
}

}  // namespace

asio::awaitable<Result<ContractsByProduct, ApiError>> fetch_contracts(NetworkEndpoint endpoint, std::string token,
                                                                      ContractListPayload payload) {
    std::string body = vozira_shared::json::write_text(payload);
    auto document = co_await authorized_post(endpoint, "/user/metadata/contract_list", std::move(token), std::move(body), "ZELK0001");
    if (!document) co_return std::move(document).error();
    co_return contracts_of(*document);
}

asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message) {
    // Static, so the texts are built on the first message and outlive the suspended handlers that
    // use them.
    static const RequestTexts texts{
        "contract list",
        metadata_log,
        "received invalid contract list payload",
        ApiError::from_code("MD0003").with_msg("invalid contract list payload").with_key("MD0003.invalidContractListPayload"),
        "no trade endpoint configured for contract_list request",
        missing_trade_endpoint(),
        "MD0001",
        "fetching contract list failed",
        "Failed to send contract list response",
        "MD0003",
        std::nullopt,
    };
    // This lambda is not a coroutine itself; it returns the one made by fetch_contracts. That one
    // takes its parameters by value, so the arguments moved in live in its own frame and nothing
    // points back to the lambda's locals.
    auto fetch = [](NetworkEndpoint endpoint, GetMetaDataRequest request) {
        auto payload = contract_list_payload(request.query);
        return fetch_contracts(std::move(endpoint), std::move(request.token), std::move(payload));
    };
    auto handled = co_await answer_request<GetMetaDataRequest, ContractsByProduct>(std::move(client), std::move(message), texts, fetch);
    co_return handled;
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_contracts
