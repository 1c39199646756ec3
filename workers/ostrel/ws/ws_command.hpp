#pragma once
// One command for the WebSocket connection: its text, and for a command whose sender must
// know that it left (an order), the receipt that tells the sender, once, whether its frame
// was written whole. The client settles it on its strand the moment the frame is written;
// a command dropped instead (its connection ended, the session went) settles it as not
// written when its last copy goes. Either way the sender's answer runs where the receipt
// is settled, so no thread is woken to give it.
//
//   WriteReceipt receipt([](bool written) { /* answer the order's sender */ });
//   if (!commands.send(WsCommand{std::move(text), receipt})) receipt.withdraw();

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::ws {

class WriteReceipt {
public:
    using Settle = std::function<void(bool written)>;

    explicit WriteReceipt(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

    // The frame was written whole.
    void written() const { state_->settle_once(true); }
    // The sender keeps the command (it was never queued): nothing is settled, now or later.
    void withdraw() const { state_->settled.test_and_set(); }

private:
    struct State {
        explicit State(Settle settle) : settle(std::move(settle)) {}
        ~State() { settle_once(false); }
        void settle_once(bool written) {
            if (!settled.test_and_set()) settle(written);
        }

        std::atomic_flag settled;
        Settle settle;
    };
    std::shared_ptr<State> state_;
};

struct WsCommand {
    WsCommand(std::string text, std::optional<WriteReceipt> receipt = std::nullopt)
        : text(std::move(text)), receipt(std::move(receipt)) {}
    WsCommand(const char* text) : text(text) {}

    std::string text;
    std::optional<WriteReceipt> receipt;

    // Tells the sender, if it asked, that the frame was written whole.
    void written() const {
        if (receipt) receipt->written();
    }
};

}  // namespace ostrel::ws
