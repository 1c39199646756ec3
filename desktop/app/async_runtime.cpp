#include "desktop/app/async_runtime.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include <algorithm>
#include <thread>
#include <type_traits>
#include <utility>

namespace vozira_kelvo::app {

namespace {

// A pool whose waiting tasks can be released while the program still stands; left to the
// end of the process, they would be released after everything they refer to.
class Pool final : public boost::asio::thread_pool {
public:
    using thread_pool::thread_pool;
    using thread_pool::shutdown;  // releases every task still queued or waiting
};

Pool& runtime_pool() {
    static Pool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

Pool& blocking_pool() {
    static Pool pool(4);
    return pool;
}

namespace execution = boost::asio::execution;

// The context whose next work this thread runs itself, at once: set while the thread starts
// a task there, and used up by the task's first step.
thread_local const void* first_step_here = nullptr;

// The runtime's executor, except that the first step of work this thread starts on it runs
// here. Work that must not run on the caller (blocking.never: every completion handed over
// from another thread) never does.
template <class Inner>
class FirstStepHere {
public:
    FirstStepHere(Inner inner, bool may_run_here) noexcept : inner_(std::move(inner)), may_run_here_(may_run_here) {}

    template <class F>
    void execute(F&& f) const {
        if (may_run_here_ && first_step_here == &boost::asio::query(inner_, execution::context)) {
            first_step_here = nullptr;
            std::decay_t<F>(std::forward<F>(f))();
            return;
        }
        inner_.execute(std::forward<F>(f));
    }

    auto require(execution::blocking_t::never_t never) const {
        return FirstStepHere<decltype(boost::asio::require(inner_, never))>(boost::asio::require(inner_, never), false);
    }

    template <class Property>
        requires(!std::is_same_v<Property, execution::blocking_t::never_t> &&
                 boost::asio::can_require<const Inner&, const Property&>::value)
    auto require(const Property& property) const {
        auto inner = boost::asio::require(inner_, property);
        return FirstStepHere<decltype(inner)>(std::move(inner), may_run_here_);
    }

    template <class Property>
        requires boost::asio::can_query<const Inner&, const Property&>::value
    decltype(auto) query(const Property& property) const {
        return boost::asio::query(inner_, property);
    }

    friend bool operator==(const FirstStepHere& a, const FirstStepHere& b) noexcept {
        return a.inner_ == b.inner_ && a.may_run_here_ == b.may_run_here_;
    }
    friend bool operator!=(const FirstStepHere& a, const FirstStepHere& b) noexcept { return !(a == b); }

private:
    Inner inner_;
    bool may_run_here_;
};

}  // namespace

void start_on_caller(boost::asio::awaitable<void> task) {
    auto& pool = runtime_pool();
    first_step_here = &pool;
    boost::asio::co_spawn(FirstStepHere(pool.get_executor(), true), std::move(task), boost::asio::detached);
    first_step_here = nullptr;
}

boost::asio::thread_pool& async_runtime() { return runtime_pool(); }

boost::asio::thread_pool& blocking_waits() { return blocking_pool(); }

void end_async_runtime() {
    // Stopped together: a wait that ends hands its task back to a runtime that no longer runs it.
    runtime_pool().stop();
    blocking_pool().stop();
    blocking_pool().join();
    runtime_pool().join();
    runtime_pool().shutdown();
    blocking_pool().shutdown();
}

}  // namespace vozira_kelvo::app
