// The broker worker `Ostrel`: one process per broker connection, started by the desktop
// program with its adapter kind and instance on the command line.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/config/app_config.hpp"
#include "workers/ostrel/run/worker.hpp"

namespace {

constexpr int exit_worker_error = 1;
constexpr int exit_runtime_failure = 101;

// The run loop's failure, if any; co_spawn needs a result that can be made empty.
boost::asio::awaitable<std::optional<ostrel::run::WorkerError>> run_to_end() {
    auto result = co_await ostrel::run::run();
    if (result) co_return std::nullopt;
    co_return std::move(result).error();
}

std::unique_ptr<boost::asio::thread_pool> build_runtime() {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return std::make_unique<boost::asio::thread_pool>(threads);
}

}  // namespace

int main(int argc, char** argv) {
    namespace utils = vozira_shared::utils;
    auto command_line = ostrel::config::parse_command_line(argc, argv);
    if (!command_line) return command_line.error().code;
    ostrel::config::install_command_line(std::move(command_line).value());

    std::unique_ptr<boost::asio::thread_pool> runtime;
    try {
        runtime = build_runtime();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return exit_runtime_failure;
    }

    std::optional<utils::LogGuard> log_guard = utils::init_stdout_non_blocking("info");
    auto failure = boost::asio::co_spawn(*runtime, run_to_end(), boost::asio::use_future).get();
    if (failure) {
        utils::log(utils::LogLevel::error, "ostrel", "ostrel terminated with error", {{"error", failure->display_text()}});
        // At once: tasks still running on other threads must not meet static destructors.
        log_guard.reset();
        std::fflush(stdout);
        _exit(exit_worker_error);
    }
    log_guard.reset();
    runtime->stop();
    runtime->join();
    return 0;
}
