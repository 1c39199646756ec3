#include "shared/utils/line_writer.hpp"

#include <cerrno>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace vozira_shared::utils {

namespace {

// Writes all of `text` unless the descriptor fails for good (closed or broken): log
// output has nowhere to report its own failure, so those lines are lost.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Lines are joined into chunks of about this size, so a flood costs few system calls.
constexpr std::size_t chunk_size = 64 * 1024;

}  // namespace

LineQueue::LineQueue(std::size_t capacity) : capacity_(capacity) {}

bool LineQueue::push(std::string line) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || lines_.size() >= capacity_) return false;
        lines_.push_back(std::move(line));
        ++pushed_;
        wake = writer_asleep_ || lines_.size() == prompt_lines;
    }
    if (wake) ready_.notify_one();
    return true;
}

bool LineQueue::take_all(std::vector<std::string>& batch) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, gathering_pause, [&] { return closed_ || lines_.size() >= prompt_lines; });
    if (lines_.empty() && !closed_) {
        // Nothing came within a pause: sleep until the next line wakes the writer, so that an
        // idle program keeps no thread ticking. Only that first line pays for a wake-up.
        writer_asleep_ = true;
        ready_.wait(lock, [&] { return closed_ || !lines_.empty(); });
        writer_asleep_ = false;
    }
    if (lines_.empty()) return false;
    // The emptied batch goes back in, so neither side reallocates once warmed up.
    lines_.swap(batch);
    return true;
}

void LineQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

void LineQueue::written(std::size_t lines) {
    {
        std::lock_guard lock(mutex_);
        written_ += lines;
    }
    all_written_.notify_all();
}

bool LineQueue::wait_written(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto target = pushed_;
    // A sleeping writer is woken; a gathering one takes the lines within its pause.
    ready_.notify_one();
    return all_written_.wait_for(lock, limit, [&] { return written_ >= target; });
}

LineWriter::LineWriter(int fd, std::shared_ptr<LineQueue> queue)
    : queue_(std::move(queue)), thread_([this, fd] { run(fd); }) {}

LineWriter::~LineWriter() {
    queue_->close();
    thread_.join();
}

void LineWriter::run(int fd) {
    std::vector<std::string> batch;
    std::string chunk;
    chunk.reserve(chunk_size);
    while (queue_->take_all(batch)) {
        for (const auto& line : batch) {
            chunk += line;
            if (chunk.size() >= chunk_size) {
                write_all(fd, chunk);
                chunk.clear();
            }
        }
        write_all(fd, chunk);
        chunk.clear();
        queue_->written(batch.size());
        batch.clear();
    }
}

}  // namespace vozira_shared::utils
