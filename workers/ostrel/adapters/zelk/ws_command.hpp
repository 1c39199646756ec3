#pragma once
// The frame of every command the worker sends on the Zelk WebSocket session, and what the
// order request handlers make of a request before anything is sent or answered.

#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;

// A command's event name with its data object, written compactly with its keys in
// ascending byte order.
struct ZelkCommand {
    std::string_view event;
    std::string data;
    friend bool operator==(const ZelkCommand&, const ZelkCommand&) = default;
};

// The data object of a command record: every member in ascending byte order of its key.
template <class Data>
std::string command_data(const Data& data) {
    return vozira_shared::json::write_value_text(data);
}

// {"data":…,"event":…,"request_guid":…}: the one frame of a command.
std::string ws_command_text(const ZelkCommand& command, std::string_view request_guid);

// A request the handler answers with an error acknowledgement instead of sending anything.
struct RequestRefusal {
    ApiError error;                           // carried by the error acknowledgement
    std::string_view log_message;             // logged at warning level, with one field:
    std::string_view log_field;               // "error" (the failure's text) or "source_id"
    std::string log_value;
    std::string_view reply_failure_code;      // reported when the acknowledgement cannot be sent
    std::string_view reply_failure_context;   // the handler's failure then
};

}  // namespace ostrel::adapters::zelk
