#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shared/utils/line_writer.hpp"

namespace {

using vozira_shared::utils::gathering_pause;
using vozira_shared::utils::LineQueue;
using vozira_shared::utils::LineWriter;

TEST(LineQueue, DropsNewLinesWhenFullAndKeepsTheQueuedOnes) {
    LineQueue queue(3);
    EXPECT_TRUE(queue.push("1"));
    EXPECT_TRUE(queue.push("2"));
    EXPECT_TRUE(queue.push("3"));
    EXPECT_FALSE(queue.push("4"));
    std::vector<std::string> batch;
    ASSERT_TRUE(queue.take_all(batch));
    EXPECT_EQ(batch, (std::vector<std::string>{"1", "2", "3"}));
    batch.clear();
    EXPECT_TRUE(queue.push("5"));  // room again once taken
}

TEST(LineQueue, ClosedQueueRefusesLinesButHandsOverWhatItHolds) {
    LineQueue queue(10);
    queue.push("a");
    queue.close();
    EXPECT_FALSE(queue.push("b"));
    std::vector<std::string> batch;
    ASSERT_TRUE(queue.take_all(batch));
    EXPECT_EQ(batch, std::vector<std::string>{"a"});
    batch.clear();
    EXPECT_FALSE(queue.take_all(batch));
}

// A taker that found nothing within its pause sleeps, and the next line wakes it.
TEST(LineQueue, AWaitingTakerFindsALineQueuedWhileItWaits) {
    LineQueue queue(10);
    std::vector<std::string> batch;
    bool taken = false;
    std::thread taker([&] { taken = queue.take_all(batch); });
    std::this_thread::sleep_for(gathering_pause * 3);  // the taker has looked at an empty queue
    EXPECT_TRUE(queue.push("late"));
    taker.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(batch, std::vector<std::string>{"late"});
}

TEST(LineWriter, WritesEveryQueuedLineBeforeItEnds) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    auto queue = std::make_shared<LineQueue>(1000);
    std::string expected;
    {
        LineWriter writer(fds[1], queue);
        for (int i = 0; i < 500; ++i) {
            std::string line = "line " + std::to_string(i) + "\n";
            expected += line;
            ASSERT_TRUE(queue->push(line));
        }
    }
    ::close(fds[1]);
    std::string written;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) written.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(queue->push("late\n"));
}

// A process about to end at once waits for what it logged, while the writer runs on.
TEST(LineWriter, AWaitForWrittenLinesEndsOnceTheyAreOutOrTheLimitPassed) {
    std::signal(SIGPIPE, SIG_IGN);  // the reader goes before the writer at the end
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    auto queue = std::make_shared<LineQueue>(1000);
    {
        LineWriter writer(fds[1], queue);
        // The writer has gone to sleep on an empty queue: the wait must wake it.
        std::this_thread::sleep_for(gathering_pause * 3);
        ASSERT_TRUE(queue->push("last words\n"));
        EXPECT_TRUE(queue->wait_written(std::chrono::seconds(30)));
        char buf[64];
        const auto n = ::read(fds[0], buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "last words\n");

        // Nothing reads the pipe any more: once it is full the writer blocks, and the wait
        // gives up at its limit.
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue->push(block));
        EXPECT_FALSE(queue->wait_written(std::chrono::milliseconds(50)));
        ::close(fds[0]);  // the blocked write fails now, and the writer can end
    }
    ::close(fds[1]);
}

}  // namespace
