/*
 * Passes each command to whichever session's sender is installed at that moment. The sender and
 * its authenticated flag sit behind one reader-writer lock: sends share it, while installing,
 * clearing or changing the flag waits for them to finish.
 */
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
    bool authenticated = false;  // of the installed sender's session
};

CommandBus& command_bus() {
    static CommandBus bus;
    return bus;
}

void replace_sender(std::optional<WsCommandSender> sender) {
    auto& bus = command_bus();
    std::unique_lock lock(bus.mutex);
    sender.swap(bus.sender);  // the previous one is released after the lock, with `sender`
    // Reset under the same lock as the swap, so no send can pair the new sender with the old
    // session's flag.
    bus.authenticated = false;
}

bool send(ws::WsCommand command, bool only_authenticated) {
    auto& bus = command_bus();
    bool queued = false;
    {
        std::shared_lock lock(bus.mutex);
        // Checked and queued under one lock, so the flag cannot be withdrawn in between. The
        // channel's own send is tried last and still gives false when its receiver is gone.
        queued = bus.sender && (bus.authenticated || !only_authenticated) && bus.sender->send(std::move(command));
    }
    if (!queued) {
        vozira_shared::utils::log(vozira_shared::utils::LogLevel::warn, "ostrel::ws_command_bus",
                                  only_authenticated ? "websocket command dropped: no live authenticated session"
                                                     : "websocket command dropped: no live session");
    }
    return queued;
}

}  // namespace

void set_ws_command_sender(WsCommandSender sender) { replace_sender(std::move(sender)); }

void clear_ws_command_sender() { replace_sender(std::nullopt); }

void set_ws_session_authenticated(bool authenticated) {
    auto& bus = command_bus();
    std::unique_lock lock(bus.mutex);
    // Stays false while no sender is installed, whatever is reported.
    bus.authenticated = authenticated && bus.sender.has_value();
}

bool send_ws_command(ws::WsCommand command) { return send(std::move(command), false); }

bool send_authenticated_ws_command(ws::WsCommand command) { return send(std::move(command), true); }

}  // namespace ostrel::state
