#pragma once
// The non-blocking half of the log output: a bounded queue that many threads fill with
// finished lines, and one writer thread that empties it into a file descriptor.
//
// The writer is not woken for each line: while lines keep coming it looks for them every
// `gathering_pause` on its own, and is woken early only once `prompt_lines` have gathered;
// after a pause with none it sleeps until the next line wakes it. Waking it was most of a
// line's cost to the thread that logged it (about 20 us against 2 us on a shared VM), and an
// order logs several lines on its way out.
//
// Why not spdlog's async logger: its overflow policies either block the caller or drop
// the oldest queued line, while a flood here must drop the newest lines and leave the
// queued ones intact, and its level loader ignores malformed entries instead of
// rejecting the whole filter. A mutex held only for a push or a batch swap keeps every
// caller's wait independent of the output.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vozira_shared::utils {

// The longest a queued line waits for the writer.
inline constexpr std::chrono::milliseconds gathering_pause{20};
// The lines that wake the writer at once, so that a flood is written long before the queue fills.
inline constexpr std::size_t prompt_lines = 1024;

class LineQueue {
public:
    explicit LineQueue(std::size_t capacity);

    // Queues a line; false (the line dropped) when the queue is full or closed.
    bool push(std::string line);

    // Waits until lines have gathered for up to `gathering_pause` (less when `prompt_lines`
    // have, or the queue is closed; longer when none has, until the first one comes) and
    // moves them all into `batch` (which must be empty). False once the queue is closed and
    // empty.
    bool take_all(std::vector<std::string>& batch);

    // Refuses further lines; those already queued can still be taken.
    void close();

    // The writer reports `lines` taken earlier as written out.
    void written(std::size_t lines);

    // Waits until every line queued before the call is written out, at most `limit`;
    // false when the limit passed first. For a process about to end without its exit work.
    bool wait_written(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable all_written_;
    std::uint64_t pushed_ = 0;   // lines queued so far
    std::uint64_t written_ = 0;  // of those, lines written out
    std::vector<std::string> lines_;
    std::size_t capacity_;
    bool closed_ = false;
    // The writer found the queue empty after a pause and waits for the next line to wake it.
    bool writer_asleep_ = false;
};

class LineWriter {
public:
    // Starts the thread that writes the queue's lines to `fd` (which it does not own).
    LineWriter(int fd, std::shared_ptr<LineQueue> queue);
    // Closes the queue, writes out what it still holds and ends the thread.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

private:
    void run(int fd);

    std::shared_ptr<LineQueue> queue_;
    std::thread thread_;
};

}  // namespace vozira_shared::utils
