#pragma once
// The shell without windows behind vk-cmdhost: each page call arrives as one JSON line
// {"cmd":NAME,"args":...,"window":LABEL}; every answer and every event leaves as one JSON
// line, {"resolve":ENVELOPE}, {"reject":VALUE} or {"event":TOPIC,"payload":PAYLOAD}, through
// one writer shared by all threads, so that lines never interleave.
//
// "args" is an object (the argument object), null or absent (no argument object), or an
// array of integers 0 to 255 (a raw byte payload). A line longer than the largest page call
// is rejected without being kept in memory.

#include <condition_variable>
#include <cstddef>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "desktop/app/page_channel.hpp"

namespace vozira_kelvo::shell {

class HeadlessShell final : public app::PageEvents {
public:
    explicit HeadlessShell(std::ostream& out) : out_(out) {}

    using app::PageEvents::emit;
    void emit(std::string_view topic, const app::EventPayload& payload) override;

    // Hands one call line to the handler. A line that is not a call, and a call the handler
    // does not take, are rejected at once; blank lines are skipped.
    void call(std::string_view line, const app::CommandHandler& handler);

    // Hands every line of `in` to call() until the input ends, one at a time: the next line
    // is read once the last call is answered, so answers come in the order of the calls. A
    // line of more than `max_line_bytes` bytes is rejected, and read past without being kept.
    void serve(std::istream& in, const app::CommandHandler& handler,
               std::size_t max_line_bytes = app::max_page_call_bytes);

    // Returns once every call made so far has been answered.
    void wait_for_answers();

private:
    friend class LineResponder;
    void write_line(std::string line);
    void answered();

    std::mutex write_mutex_;
    std::ostream& out_;
    std::mutex pending_mutex_;
    std::condition_variable all_answered_;
    std::size_t pending_ = 0;
};

}  // namespace vozira_kelvo::shell
