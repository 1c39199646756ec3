#pragma once
// The CQG adapter's runner: its eight request subjects, each with a subscriber.

#include "workers/ostrel/adapters/runner.hpp"

namespace ostrel::adapters::cqg {

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config);

}  // namespace ostrel::adapters::cqg
