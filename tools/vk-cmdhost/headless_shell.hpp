#pragma once
// The shell without windows behind vk-cmdhost: each page call arrives as one JSON line
// {"cmd":NAME,"args":...,"window":LABEL}; every answer and every event leaves as one JSON
// line, {"resolve":ENVELOPE}, {"reject":VALUE} or {"event":TOPIC,"payload":PAYLOAD}, through
// one writer shared by all threads, so that lines never interleave.
//
// "args" is an object (the argument object), null or absent (no argument object), or an
// array of integers 0 to 255 (a raw byte payload).

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "desktop/app/page_channel.hpp"

namespace vozira_kelvo::tools::cmdhost {

class HeadlessShell final : public app::PageEvents {
public:
    explicit HeadlessShell(std::ostream& out) : out_(out) {}

    void emit(std::string_view topic, std::string payload_json) override;

    // Hands one call line to the handler. A line that is not a call, and a call the handler
    // does not take, are rejected at once; blank lines are skipped.
    void call(std::string_view line, const app::CommandHandler& handler);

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

}  // namespace vozira_kelvo::tools::cmdhost
