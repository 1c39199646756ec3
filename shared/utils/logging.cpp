/*
 * Connects logging calls to the queue that a writer thread empties into standard output. A record
 * is checked against the filter, formatted on the calling thread with that thread's span names,
 * and pushed as a finished line. The filter, colour choice and queue sit behind one atomic pointer
 * and are not replaced once published, so logging threads read them without a lock. Until it is
 * set, records are dropped.
 */
#include "shared/utils/logging.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include <unistd.h>

#include "shared/utils/line_writer.hpp"
#include "shared/utils/log_flush.hpp"
#include "shared/utils/log_filter.hpp"
#include "shared/utils/log_line.hpp"

namespace vozira_shared::utils {

namespace {

// Where records go once installed. It is never freed: threads may log until the very
// end of the process, and a line pushed after the guard closed its queue is dropped.
struct Destination {
    LogFilter filter;
    bool colour;
    std::shared_ptr<LineQueue> queue;
};

// Goes from null to a destination once. The exchange that sets it pairs with the acquire loads, so
// a thread that sees the pointer also sees the finished filter and queue.
std::atomic<const Destination*> installed{nullptr};

// A stack with the outermost span first; records logged on another thread do not carry these
// names.
thread_local std::vector<std::string> span_names;

// Unset and empty variables both give an empty string. The name is copied because getenv needs a
// terminated string, which a view does not promise.
std::string environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? value : "";
}

LogFilter filter_from_environment(std::string_view default_filter) {
    if (auto filter = LogFilter::parse(environment(log_filter_variable))) return *std::move(filter);
    if (auto filter = LogFilter::parse(default_filter)) return *std::move(filter);
    return *LogFilter::parse("info");  // a caller's malformed default must not silence logging
}

}  // namespace

std::string capped_for_log(std::string_view text) {
    if (text.size() <= logged_text_limit) return std::string(text);
    // text[cut] is the first byte left out. If it is a UTF-8 continuation byte, the cut moves back
    // to the character's start: a three-byte character beginning at 4095 is dropped whole and 4095
    // bytes remain. The length note comes on top of the limit.
    std::size_t cut = logged_text_limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

bool log_enabled(LogLevel level, std::string_view target) {
    const auto* destination = installed.load(std::memory_order_acquire);
    return destination && destination->filter.enabled(level, target);
}

void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields) {
    const auto* destination = installed.load(std::memory_order_acquire);
    // Filtering comes before formatting, so a rejected record costs no string building.
    if (!destination || !destination->filter.enabled(level, target)) return;
    std::string line;
    line.reserve(64 + message.size());
    append_log_line(line,
                    LogRecord{std::chrono::system_clock::now(), level, span_names, message,
                              std::span<const LogField>(fields.begin(), fields.size())},
                    destination->colour);
    // The result is ignored: a caller is not told when a full or closed queue drops its line.
    destination->queue->push(std::move(line));
}

bool flush_log(std::chrono::milliseconds limit) {
    const auto* destination = installed.load(std::memory_order_acquire);
    return destination && destination->queue->wait_written(limit);
}

LogSpan::LogSpan(std::string name) { span_names.push_back(std::move(name)); }

// Removes the newest name whichever span is ending, so spans must end in reverse order on the
// thread that created them, as scoped locals do.
LogSpan::~LogSpan() { span_names.pop_back(); }

LogGuard::LogGuard(std::unique_ptr<LineWriter> writer) : writer_(std::move(writer)) {}
// Defaulted here because destroying the unique_ptr needs the complete LineWriter, which the header
// only declares.
LogGuard::LogGuard(LogGuard&&) noexcept = default;
LogGuard& LogGuard::operator=(LogGuard&&) noexcept = default;
LogGuard::~LogGuard() = default;

LogGuard init_stdout_non_blocking(std::string_view default_filter) {
    auto queue = std::make_shared<LineQueue>(log_queue_capacity);
    // The writer gets its own share of the queue before the last one is moved into the
    // destination.
    LogGuard guard(std::make_unique<LineWriter>(STDOUT_FILENO, queue));
    auto destination = std::make_unique<Destination>(
        Destination{filter_from_environment(default_filter), environment("NO_COLOR").empty(), std::move(queue)});
    const Destination* none = nullptr;
    // Succeeds only while the pointer is null. The winner gives up ownership so the destination
    // outlives the guard; the loser's is freed on return.
    if (installed.compare_exchange_strong(none, destination.get(), std::memory_order_acq_rel))
        destination.release();
    else
        std::fprintf(stderr, "log subscriber could not be initialised: a log output is already installed\n");
    return guard;
}

}  // namespace vozira_shared::utils
