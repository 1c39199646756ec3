#pragma once
// What both adapters' runners share: one request subscriber per subject of the adapter's
// table, then a wait for the first subscriber to end or for the interrupt signal.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "workers/ostrel/config/app_config.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters {

// Why a runner stopped the worker; `text` is its display text.
struct RunnerError {
    enum class Kind { subject, subscriber_failure, subscriber_fault };
    Kind kind;
    std::string text;
};

// One adapter's runner: its request subjects in start order, its handler, and where and
// what it logs when interrupted.
struct RunnerSpec {
    std::vector<vozira_shared::nats::BrokerSubjects::Accessor> subjects;
    // Builds the handler bound to every subscriber, given the worker's subject set.
    std::function<service::MessageHandler(const vozira_shared::nats::BrokerSubjects&)> make_handler;
    std::string_view log_target;
    std::string_view shutdown_line;
    // The subjects (of `subjects`) whose requests are taken on `session_executor` instead of
    // the runtime: those whose handler hands a command to the broker session running there.
    // Taken on the session's own thread, an order reaches its WebSocket without waking
    // another thread on the way.
    std::vector<vozira_shared::nats::BrokerSubjects::Accessor> session_subjects = {};
    boost::asio::any_io_executor session_executor = {};
};

boost::asio::awaitable<Result<std::monostate, RunnerError>> run_adapter(service::NatsClient client,
                                                                       const config::AppConfig& config,
                                                                       const RunnerSpec& spec);

}  // namespace ostrel::adapters
