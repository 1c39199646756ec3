#pragma once
// One message pushed on the Zelk WebSocket session, read once from its text: the members
// that route and judge it, and the pushed record left as text for its own reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json/read_error.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

struct ZelkFrame {
    std::string_view text;  // the whole message
    std::string type;
    std::int64_t response_code = -1;  // -1 unless a JSON integer of the signed 64-bit range
    std::string error_code = "unknown";
    std::string error_message = "ZELK request rejected";
    std::string action_message = "n/a";
    std::optional<std::string_view> result;  // the member's JSON text, when present
    std::optional<std::string_view> data;
};

// Reads the message's members; members of another JSON type keep their defaults, and a
// message that is not an object has none. Fails only on text that is not JSON.
Result<ZelkFrame, vozira_shared::json::ReadError> read_zelk_frame(std::string_view text);

}  // namespace ostrel::adapters::zelk
