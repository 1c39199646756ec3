#pragma once
// The worker's run loop: configuration, NATS, then the runner of its adapter kind until a
// subscriber ends or the process is interrupted.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <variant>

#include "workers/ostrel/result.hpp"

namespace ostrel::run {

// Why the worker stops with exit code 1; `display_text` names the failing stage.
struct WorkerError {
    enum class Kind { configuration, nats, zelk_adapter, cqg_adapter };
    Kind kind;
    std::string text;  // the carried error's display text

    std::string display_text() const;
};

boost::asio::awaitable<Result<std::monostate, WorkerError>> run();

}  // namespace ostrel::run
