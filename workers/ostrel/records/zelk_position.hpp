#pragma once
// One position row as the Zelk back-end sends it: the members of TraderAccountPosition,
// except that the hedge flag is still the back-end's integer code (the streaming handler
// maps it), read from the already-parsed packet.

#include <cstdint>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::records {

struct ZelkTraderAccountPosition {
    vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition position;  // without hedge_flag
    std::int32_t hedge_flag = 0;
    friend bool operator==(const ZelkTraderAccountPosition&, const ZelkTraderAccountPosition&) = default;
};

// A failed row: where in the packet (the row's path, and the member when one value was
// wrong) and why.
struct PositionReadError {
    std::string path;
    vozira_shared::json::ReadError error;
};

// Reads the row found at `path` of the packet ("data[3]", say). Only the object form.
Result<ZelkTraderAccountPosition, PositionReadError> read_zelk_position(const vozira_shared::json::JsonValue& row,
                                                                        std::string_view path);

}  // namespace ostrel::records
