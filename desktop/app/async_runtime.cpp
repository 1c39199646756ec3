#include "desktop/app/async_runtime.hpp"

#include <algorithm>
#include <thread>

namespace vozira_kelvo::app {

boost::asio::thread_pool& async_runtime() {
    static boost::asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

boost::asio::thread_pool& blocking_waits() {
    static boost::asio::thread_pool pool(4);
    return pool;
}

}  // namespace vozira_kelvo::app
