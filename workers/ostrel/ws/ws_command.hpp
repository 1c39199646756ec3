#pragma once
// One command for the WebSocket connection: its text, and for a command whose sender must
// know that it left (an order), the receipt the client signals once the frame was written
// whole. A command dropped instead (its connection ended, the session went) takes its
// receipt with it, which closes the waiter's channel without a signal.
//
//   auto [receipt, written] = runtime::make_unbounded_channel<std::monostate>(executor);
//   commands.send(WsCommand{std::move(text), std::move(receipt)});
//   bool left = (co_await written.receive()).has_value();

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "workers/ostrel/runtime/unbounded_channel.hpp"

namespace ostrel::ws {

using WriteReceipt = runtime::UnboundedSender<std::monostate>;

struct WsCommand {
    WsCommand(std::string text, std::optional<WriteReceipt> receipt = std::nullopt)
        : text(std::move(text)), receipt(std::move(receipt)) {}
    WsCommand(const char* text) : text(text) {}

    std::string text;
    std::optional<WriteReceipt> receipt;

    // Tells the waiter, if any, that the frame was written whole.
    void written() const {
        if (receipt) receipt->send(std::monostate{});
    }
};

}  // namespace ostrel::ws
