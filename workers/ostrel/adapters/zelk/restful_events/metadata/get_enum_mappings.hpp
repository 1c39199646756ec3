#pragma once
// The enumeration-mappings request, answered from the worker's copy once it holds one, and
// the back-end fetch that the login and the re-authentication use too.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>

#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_enum_mappings {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// GET "/user/metadata/enum_mappings" with the token; stores nothing.
boost::asio::awaitable<Result<EnumMappings, service::ApiError>> fetch_enum_mappings(NetworkEndpoint endpoint,
                                                                                   std::string token);

using FetchEnumMappings =
    std::function<boost::asio::awaitable<Result<EnumMappings, service::ApiError>>(NetworkEndpoint, std::string)>;

struct EnumMappingsResolution {
    service::NatsAck<EnumMappings> ack;
    vozira_shared::error::ErrorCode send_code;
    std::optional<EnumMappings> to_store;  // only what was just fetched
};

// The answer to one request: the cached copy when there is one, else a fetch.
boost::asio::awaitable<EnumMappingsResolution> resolve_enum_mappings_request(std::string_view payload,
                                                                             std::optional<EnumMappings> cached,
                                                                             std::optional<NetworkEndpoint> endpoint,
                                                                             FetchEnumMappings fetch);

boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_enum_mappings
