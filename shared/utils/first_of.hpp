#pragma once
// The first of two tasks to end, the other one cancelled: Boost's `||`, made safe on a pool
// of threads. A channel's receive leaves its cancellation handler in the waiting task's slot
// once a sender has completed it. Should the two tasks end at the same moment on two
// threads, the loser's cancellation then runs that handler against a channel the winner
// has already freed. So the race runs on a strand of the caller's executor, where one task
// ends wholly before the other's end is looked at; a race within a race keeps the strand
// it already runs on.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>

namespace vozira_shared::utils {

namespace first_of_detail {
using namespace boost::asio::experimental::awaitable_operators;

// What `a || b` gives: a variant of the two outcomes, with std::monostate for a void one.
template <class A, class B>
using Outcome =
    typename decltype(std::declval<boost::asio::awaitable<A>>() || std::declval<boost::asio::awaitable<B>>())::value_type;

// Optional only because a task started with co_spawn must have an outcome that can be made empty.
template <class A, class B>
boost::asio::awaitable<std::optional<Outcome<A, B>>> race(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
    co_return co_await (std::move(a) || std::move(b));
}
}  // namespace first_of_detail

template <class A, class B>
boost::asio::awaitable<first_of_detail::Outcome<A, B>> first_of(boost::asio::awaitable<A> a,
                                                                boost::asio::awaitable<B> b) {
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;
    auto executor = co_await boost::asio::this_coro::executor;
    auto race = first_of_detail::race(std::move(a), std::move(b));
    if (executor.template target<Strand>()) co_return std::move(*co_await std::move(race));
    co_return std::move(*co_await boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(race),
                                                        boost::asio::use_awaitable));
}

}  // namespace vozira_shared::utils
