#pragma once
// The contract-list request: the back-end's contract rows of the asked products, by
// product, as wire-model contracts.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_contracts {

using vozira_shared::nats::nats_payload::ostrel::ContractsByProduct;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// The body of POST "/user/metadata/contract_list".
struct ContractListPayload {
    std::vector<std::string> products;

    static constexpr std::string_view wire_name = "ContractListPayload";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("products", &ContractListPayload::products, Read::required)};
    }
};

// The products of a request's `query`: a JSON array of texts, else none.
ContractListPayload contract_list_payload(const std::optional<std::string>& query);

boost::asio::awaitable<Result<ContractsByProduct, service::ApiError>> fetch_contracts(NetworkEndpoint endpoint,
                                                                                     std::string token,
                                                                                     ContractListPayload payload);

boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_contracts
