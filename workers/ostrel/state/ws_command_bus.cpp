#include "workers/ostrel/state/ws_command_bus.hpp"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "shared/utils/logging.hpp"

namespace ostrel::state {

namespace {

struct CommandBus {
    std::shared_mutex mutex;
    std::optional<WsCommandSender> sender;
};

CommandBus& command_bus() {
    static CommandBus bus;
    return bus;
}

}  // namespace

void set_ws_command_sender(WsCommandSender sender) {
    auto& bus = command_bus();
    std::optional<WsCommandSender> previous;  // released after the lock
    std::unique_lock lock(bus.mutex);
    previous.swap(bus.sender);
    bus.sender.emplace(std::move(sender));
}

bool send_ws_command(std::string command) {
    auto& bus = command_bus();
    bool queued = false;
    {
        std::shared_lock lock(bus.mutex);
        queued = bus.sender && bus.sender->send(std::move(command));
    }
    if (!queued) {
        vozira_shared::utils::log(vozira_shared::utils::LogLevel::warn, "ostrel::ws_command_bus",
                                  "websocket command dropped: no live session");
    }
    return queued;
}

}  // namespace ostrel::state
