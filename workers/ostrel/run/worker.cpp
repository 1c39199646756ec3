#include "workers/ostrel/run/worker.hpp"

#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/runner.hpp"
#include "workers/ostrel/adapters/zelk/runner.hpp"
#include "workers/ostrel/config/app_config.hpp"

namespace ostrel::run {

namespace {

using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel";

// The desktop program restarts a server that dies within a second or two. One still
// missing after this many reconnection attempts (about 20 s at the client's pause of 2 s)
// is gone for good: the connection closes, the subscribers' messages end, and the worker
// exits with code 0; the desktop program's next ensure call starts a new one.
constexpr int reconnect_attempts = 10;

vozira_shared::nats::ConnectionSettings connection_settings() {
    vozira_shared::nats::ConnectionSettings settings;
    settings.client.reconnect_attempts = reconnect_attempts;
    // The desktop shows market data as it comes: no event waits for company.
    settings.client.events_at_once = true;
    return settings;
}

WorkerError adapter_error(WorkerError::Kind kind, const adapters::RunnerError& e) { return WorkerError{kind, e.text}; }

}  // namespace

std::string WorkerError::display_text() const {
    switch (kind) {
        case Kind::configuration: return "configuration error: " + text;
        case Kind::nats: return "NATS client error: " + text;
        case Kind::zelk_adapter: return "ZELK adapter error: " + text;
        case Kind::cqg_adapter: return "CQG adapter error: " + text;
    }
    return text;
}

boost::asio::awaitable<Result<std::monostate, WorkerError>> run() {
    auto config = config::AppConfig::create();
    if (!config) co_return WorkerError{WorkerError::Kind::configuration, config.error().message};
    log(LogLevel::info, log_target, "starting ostrel",
        {{"ostrel", config->ostrel},
         {"broker_instance", config->broker_instance},
         {"nats_url", config::without_user_info(config->nats_url)}});

    auto manager = vozira_shared::nats::NatsConnectionManager::connect(config->nats_url, connection_settings());
    if (!manager) co_return WorkerError{WorkerError::Kind::nats, manager.error().display_text()};
    auto client = (*manager)->ensure_client();
    if (!client) co_return WorkerError{WorkerError::Kind::nats, client.error().display_text()};
    log(LogLevel::info, log_target, "connected to NATS");

    if (config->ostrel == "zelk") {
        auto result = co_await adapters::zelk::run(*client, *config);
        if (!result) co_return adapter_error(WorkerError::Kind::zelk_adapter, result.error());
    } else if (config->ostrel == "cqg") {
        auto result = co_await adapters::cqg::run(*client, *config);
        if (!result) co_return adapter_error(WorkerError::Kind::cqg_adapter, result.error());
    } else {
        log(LogLevel::warn, log_target, "no adapter registered for broker", {{"ostrel", config->ostrel}});
    }
    co_return std::monostate{};
}

}  // namespace ostrel::run
