#include "desktop/app/async_runtime.hpp"

#include <algorithm>
#include <thread>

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

}  // namespace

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
