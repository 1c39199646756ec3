#include "workers/ostrel/adapters/zelk/ws_frames.hpp"

#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;

json::JsonObject command_object(std::string_view event, json::JsonValue data) {
    json::JsonObject frame;
    frame.insert_or_assign("data", std::move(data));
    frame.insert_or_assign("event", std::string(event));
    frame.insert_or_assign("request_guid", vozira_shared::nats::new_request_id());
    return frame;
}

}  // namespace

std::string command_frame(std::string_view event, json::JsonValue data) {
    return json::write_text(json::JsonValue(command_object(event, std::move(data))));
}

std::string auth_frame(std::string_view token) {
    auto frame = command_object("session:authenticate", nullptr);
    frame.insert_or_assign("token", std::string(token));
    return json::write_text(json::JsonValue(std::move(frame)));
}

std::string ping_frame() { return command_frame("ping", nullptr); }

}  // namespace ostrel::adapters::zelk
