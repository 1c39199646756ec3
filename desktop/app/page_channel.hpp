#pragma once
// What the shell carries between the pages and the program: page calls of application
// commands, each with a one-shot responder, and events for every listening page. The
// WebKit shell and the headless shell of vk-cmdhost both carry them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/json/literal_escape.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::app {

// Settles one page promise. The dispatcher makes exactly one of the two calls; a shell
// whose responder is released unanswered rejects the call itself.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string body_json) = 0;  // compact JSON text of {"result":...}
    virtual void reject(std::string value_json) = 0;  // JSON text of the rejection value
};

struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

// One page call of an application command, after the shell's own access checks.
struct Invocation {
    std::string command;
    // The page's argument object; none when the page passed no arguments.
    std::variant<std::monostate, vozira_shared::json::JsonObject, RawBytes> args;
    std::string window;  // label of the calling window
    std::unique_ptr<Responder> responder;
};

// The largest page call a shell reads, as its JSON text. The largest calls pages make carry
// a panel's or a dock layout's saved state, a few megabytes at most (the whole panel file
// of a busy workspace stays within 5 MB); calls a worker answers are bounded by the bus's
// 32 MB message limit but are small (orders, symbol lists). Reading JSON costs many times
// its size in memory, so a larger call is refused before it is read.
inline constexpr std::size_t max_page_call_bytes = 16 * 1024 * 1024;

// Takes each page call. False when the command is not the program's: the shell then
// rejects the call with "Command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;

// One event's payload, written where the shell keeps it: a shell writes it once, straight
// into the text it sends on, and only when some page listens.
class EventPayload {
public:
    // Appends the payload's JSON text to `out`, each latency record without a stamp
    // stamped with `stamp`, the time the shell emits it. A failure throws and leaves `out`
    // as it was.
    virtual void write(std::string& out, std::uint64_t stamp) const = 0;
    // The same text escaped as the inside of a string literal (json::append_escaped), as a
    // page's script carries it; by default written, then escaped.
    virtual void write_escaped(std::string& out, std::uint64_t stamp) const {
        vozira_shared::json::ScratchText text;
        write(*text, stamp);
        vozira_shared::json::append_escaped(out, *text);
    }

protected:
    ~EventPayload() = default;
};

// Delivers events to every page that listens on their topic, in the order emitted.
// Callable from any thread.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    virtual void emit(std::string_view topic, const EventPayload& payload) = 0;
    // An event that carries the whole newest version of the thing `key` names (an order): a
    // shell may hold it while a page is busy and replace it there with a newer version of
    // the same key, so that a flood reaches a slow page as the newest version of each key.
    // Later events of other topics may reach the page before a held version; a reply never
    // does. By default, emitted as any other.
    virtual void emit_latest(std::string_view topic, std::string_view /*key*/, const EventPayload& payload) {
        emit(topic, payload);
    }
    // An event whose text is written already (nothing in it is stamped).
    void emit(std::string_view topic, std::string_view payload_json) { emit(topic, WrittenPayload(payload_json)); }

private:
    class WrittenPayload final : public EventPayload {
    public:
        explicit WrittenPayload(std::string_view text) : text_(text) {}
        void write(std::string& out, std::uint64_t) const override { out += text_; }
        void write_escaped(std::string& out, std::uint64_t) const override {
            vozira_shared::json::append_escaped(out, text_);
        }

    private:
        std::string_view text_;
    };
};

}  // namespace vozira_kelvo::app
