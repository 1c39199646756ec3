#include "workers/ostrel/adapters/zelk/ws_command.hpp"

namespace ostrel::adapters::zelk {

std::string ws_command_text(const ZelkCommand& command, std::string_view request_guid) {
    // The event names and the UUID need no escaping; the data is JSON text already.
    std::string text;
    text.reserve(command.data.size() + command.event.size() + request_guid.size() + 40);
    text += R"({"data":)";
    text += command.data;
    text += R"(,"event":")";
    text += command.event;
    text += R"(","request_guid":")";
    text += request_guid;
    text += R"("})";
    return text;
}

}  // namespace ostrel::adapters::zelk
