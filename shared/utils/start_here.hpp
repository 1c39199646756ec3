#pragma once
// Starting a task on the calling thread: it runs here up to its first wait and then belongs
// to its executor like any other task. For a thread that would otherwise hand the task over
// and wait for another thread to take it up: the hand-over costs a wake-up of that thread,
// a large part of a loopback round trip.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace vozira_shared::utils {

// Runs `task` here up to its first wait, then on `executor`. Whatever the task hands to the
// executor from another thread (a completion, its end) runs there, never here; what it
// throws ends it alone.
void start_here(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

}  // namespace vozira_shared::utils
