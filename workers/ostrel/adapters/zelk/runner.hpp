#pragma once
// The Zelk adapter's runner: its fourteen request subjects, each with a subscriber.

#include "workers/ostrel/adapters/runner.hpp"

namespace ostrel::adapters::zelk {

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config);

}  // namespace ostrel::adapters::zelk
