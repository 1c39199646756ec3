/*
 * Serves the enum mappings from the stored copy, or fetches them from the back-end when there is
 * none. resolve_enum_mappings_request decides the answer from values passed to it and touches no
 * stored state; handle_message reads the state beforehand and stores a fresh copy afterwards. The
 * fetch can also be called alone, in which case storing is up to the caller.
 */
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_enum_mappings.hpp"

#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/zelk/reply.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/metadata_common.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_enum_mappings {

namespace asio = boost::asio;
using service::ApiError;
using vozira_shared::error::ErrorCode;
using vozira_shared::nats::nats_payload::ostrel::GetMetaDataRequest;

asio::awaitable<Result<EnumMappings, ApiError>> fetch_enum_mappings(NetworkEndpoint endpoint, std::string token) {
    auto document = co_await authorized_get(endpoint, "/user/metadata/enum_mappings", std::move(token), "ZELK0001");
    if (!document) co_return std::move(document).error();
    // A null result is an error here, unlike in the contract list, where it means an empty answer.
    if (document->result_is_null())
        co_return ApiError::from_code("MD0005").with_msg("ZELK enum mappings response missing payload");
    auto mappings = document->read_member<EnumMappings>("result");
    if (!mappings)
        co_return ApiError::from_code("MD0006").with_msg("failed to decode ZELK enum mappings: " +
                                                          mappings.error().full_text());
    log_result_size("zelk enum_mappings result size in bytes", *mappings);
    co_return std::move(mappings).value();
}

// The checks run in a fixed order: payload, cached copy, endpoint, fetch. A malformed payload is
// thus refused even when a copy is held, and a held copy is served even when no endpoint is
// configured.
asio::awaitable<EnumMappingsResolution> resolve_enum_mappings_request(std::string_view payload,
                                                                      std::optional<EnumMappings> cached,
                                                                      std::optional<NetworkEndpoint> endpoint,
                                                                      FetchEnumMappings fetch) {
    auto request = vozira_shared::json::read_text<GetMetaDataRequest>(payload);
    if (!request) {
        metadata_log.warn("received invalid enum mappings payload", {{"error", request.error().full_text()}});
        co_return EnumMappingsResolution{
            error_ack<EnumMappings>(ApiError::from_code("MD0006")
                                        .with_msg("invalid enum mappings payload")
                                        .with_key("MD0006.invalidEnumMappingsPayload")),
            "MD0006", std::nullopt};
    }
    // Nothing is handed back to store, since this copy came from the state already.
    if (cached) co_return EnumMappingsResolution{ok_ack(std::move(*cached)), "MD0006", std::nullopt};
    if (!endpoint) {
        metadata_log.warn("no trade endpoint configured for enum_mappings request");
        co_return EnumMappingsResolution{error_ack<EnumMappings>(missing_trade_endpoint()), "MD0001", std::nullopt};
    }
    auto fetched = co_await fetch(*endpoint, request->token);
    if (!fetched) {
        metadata_log.warn("fetching enum mappings failed",
                          {{"code", fetched.error().error_code}, {"message", fetched.error().error_msg}});
        // With `to_store` empty, a failed fetch leaves the state without a copy, and the next
        // request tries again.
        co_return EnumMappingsResolution{error_ack<EnumMappings>(std::move(fetched).error()), "MD0006", std::nullopt};
    }
    // The mappings are needed twice, in the reply and in the state, so they are copied before the
    // next statement moves them into the reply.
    EnumMappings to_store = *fetched;
    co_return EnumMappingsResolution{ok_ack(std::move(fetched).value()), "MD0006", std::move(to_store)};
}

asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message) {
    // The message is a parameter held in this coroutine's frame, so the payload view stays valid
    // while the fetch is suspended.
    auto resolution = co_await resolve_enum_mappings_request(message.data(), state::get_enum_mappings(),
                                                             ostrel::state::get_trade_endpoint(), fetch_enum_mappings);
    // Stored before the reply is sent, so the fetched copy is kept for later requests whatever
    // becomes of the send.
    if (resolution.to_store) state::set_enum_mappings(std::move(*resolution.to_store));
    co_return send_ack(client, message.reply(), std::move(resolution.ack), resolution.send_code,
                       "Failed to send enum mappings response");
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_enum_mappings
