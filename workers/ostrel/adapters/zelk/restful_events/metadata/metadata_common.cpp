/*
 * Builds the error for a metadata request that finds no trade endpoint, with code and key both
 * under MD0001.
 */
#include "workers/ostrel/adapters/zelk/restful_events/metadata/metadata_common.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata {

ApiError missing_trade_endpoint() {
    return ApiError::from_code("MD0001")
        .with_msg("no trade endpoint configured for ostrel")
        .with_key("MD0001.tradeEndpointMissing");
}

}  // namespace ostrel::adapters::zelk::restful_events::metadata
