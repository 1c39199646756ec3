#pragma once
// The program's one asynchronous runtime: a pool of worker threads on which asynchronous
// commands and background tasks run, each left running on its own once started.

#include <boost/asio/thread_pool.hpp>

namespace vozira_kelvo::app {

// The shared pool, made on first use with one thread per processor (at least two, so that
// one long task never holds up every other) and kept until the program ends.
boost::asio::thread_pool& async_runtime();

}  // namespace vozira_kelvo::app
