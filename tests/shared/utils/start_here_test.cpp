#include "shared/utils/start_here.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

asio::awaitable<int> answered_at_once() { co_return 1; }

asio::awaitable<int> answered_later() {
    asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
    co_await timer.async_wait(asio::use_awaitable);
    co_return 2;
}

asio::awaitable<void> race(std::atomic<int>& won_at_once) {
    const auto outcome = co_await (answered_at_once() || answered_later());
    if (outcome.index() == 0) ++won_at_once;
}

asio::awaitable<void> note_threads(std::thread::id& first_step, std::thread::id& after_wait, std::atomic<bool>& done) {
    first_step = std::this_thread::get_id();
    asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
    co_await timer.async_wait(asio::use_awaitable);
    after_wait = std::this_thread::get_id();
    done = true;
}

}  // namespace

// A race begun in the first step must start its branches there too, as on a thread of the
// executor: a branch handed to the executor instead is cancelled before it starts when the
// other one wins at once, and Boost lets that cancellation escape the executor's thread.
TEST(StartHere, ARaceBegunInTheFirstStepEndsWhenItsFirstBranchWinsAtOnce) {
    asio::thread_pool pool(4);
    std::atomic<int> won_at_once = 0;
    constexpr int races = 2000;
    for (int i = 0; i < races; ++i) vozira_shared::utils::start_here(pool.get_executor(), race(won_at_once));
    for (int i = 0; i < 500 && won_at_once < races; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(won_at_once, races);
    pool.stop();
    pool.join();
}

TEST(StartHere, TheFirstStepRunsOnTheCallerAndTheRestOnTheExecutor) {
    asio::thread_pool pool(1);
    const auto caller = std::this_thread::get_id();
    std::thread::id first_step, after_wait;
    std::atomic<bool> done = false;
    vozira_shared::utils::start_here(pool.get_executor(), note_threads(first_step, after_wait, done));
    EXPECT_EQ(first_step, caller);
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done);
    EXPECT_NE(after_wait, caller);
    pool.stop();
    pool.join();
}
