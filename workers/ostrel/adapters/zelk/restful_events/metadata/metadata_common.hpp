#pragma once
// What the metadata requests share: their log target, the missing-endpoint error and the
// size line of a fetched result.

#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

inline constexpr vozira_shared::utils::Logger metadata_log{"ostrel::adapters::zelk::restful_events::metadata"};

// "MD0001", "no trade endpoint configured for ostrel", keyed "MD0001.tradeEndpointMissing".
ApiError missing_trade_endpoint();

// Logs the length of the value's JSON text (only the length: the text is not kept).
template <class T>
void log_result_size(std::string_view line, const T& value) {
    std::string size = std::to_string(vozira_shared::json::write_text(value).size());
    metadata_log.info(line, {{"size_bytes", size}});
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata
