#pragma once
// What the metadata requests share: their log target, the missing-endpoint error, the
// authorised GET or POST through the endpoint's pinned client with the envelope checked,
// and the size line of a fetched result.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

inline constexpr vozira_shared::utils::Logger metadata_log{"ostrel::adapters::zelk::restful_events::metadata"};

// "MD0001", "no trade endpoint configured for ostrel", keyed "MD0001.tradeEndpointMissing".
ApiError missing_trade_endpoint();

// GET `path` (POST with `json_body`) with the token; the document once its envelope is
// accepted under "ZELK0001".
boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(const NetworkEndpoint& endpoint,
                                                                      std::string_view path, std::string token);
boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(const NetworkEndpoint& endpoint,
                                                                       std::string_view path, std::string token,
                                                                       std::string json_body);

// Logs the length of the value's JSON text (only the length: the text is not kept).
template <class T>
void log_result_size(std::string_view line, const T& value) {
    std::string size = std::to_string(vozira_shared::json::write_text(value).size());
    metadata_log.info(line, {{"size_bytes", size}});
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata
