/*
 * Builds the text of the worker's own frames, all through command_frame, which adds a new request
 * id each time.
 */
#include "workers/ostrel/adapters/zelk/ws_frames.hpp"

#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "workers/ostrel/adapters/zelk/ws_command.hpp"

namespace ostrel::adapters::zelk {

namespace json = vozira_shared::json;

std::string command_frame(std::string_view event, json::JsonValue data) {
    return ws_command_text(ZelkCommand{event, json::write_text(data)}, vozira_shared::nats::new_request_id());
}

// The frame ends in "}", so the insertion goes just before its last character; writing the token
// as a JSON value adds its quotes and escapes.
std::string auth_frame(std::string_view token) {
    auto frame = command_frame("session:authenticate", nullptr);
    // "token" sorts after "request_guid": the frame's last member.
    frame.insert(frame.size() - 1, ",\"token\":" + json::write_text(json::JsonValue(std::string(token))));
    return frame;
}

std::string ping_frame() { return command_frame("ping", nullptr); }

}  // namespace ostrel::adapters::zelk
