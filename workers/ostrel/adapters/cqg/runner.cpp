#include "workers/ostrel/adapters/cqg/runner.hpp"

#include <boost/asio/this_coro.hpp>

#include "workers/ostrel/adapters/cqg/handler.hpp"
#include "workers/ostrel/adapters/cqg/session/runtime.hpp"
#include "workers/ostrel/runtime/session_task_slot.hpp"

namespace ostrel::adapters::cqg {

namespace {

// The thread the worker's CQG session runs on, with its requests. Never destroyed: a
// session may still be unwinding while the process ends; the runner stops it and closes
// the slot before it returns.
runtime::SessionTaskSlot& session_slot() {
    static auto* slot = new runtime::SessionTaskSlot({vozira_shared::utils::Logger{"ostrel::adapters::cqg::runner"},
                                                      "CQG logon replaces the running session",
                                                      "CQG session task ended"});
    return *slot;
}

// Made once, by the runner, with the worker's runtime to publish from.
const LogonServices& logon_services(const boost::asio::any_io_executor& runtime) {
    static const LogonServices services{
        CqgSessionSettings::from_environment(),
        [](CqgSessionStart start) -> boost::asio::awaitable<void> {
            auto task = run_session_loop(std::move(start));
            co_await session_slot().replace(std::move(task));
        },
        cqg::unix_time_millis,
        runtime,
    };
    return services;
}

}  // namespace

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config) {
    using S = vozira_shared::nats::BrokerSubjects;
    auto runtime = co_await boost::asio::this_coro::executor;
    const auto& services = logon_services(runtime);
    RunnerSpec spec{
        {&S::sys_ready, &S::auth_login, &S::market_data_subscribe, &S::market_data_dom_subscribe,
         &S::order_outright_ops, &S::product_list, &S::contract_list, &S::config_endpoints_update,
         &S::ws_conn_status_query},
        [ostrel = config.ostrel, instance = config.broker_instance, &services](const S& subjects) {
            return make_cqg_handler(subjects, ostrel, instance, services);
        },
        "ostrel::adapters::cqg::runner",
        "CQG adapter received shutdown signal",
        // The sign-in opens the session's connection there, and the commands reach it there.
        {&S::auth_login, &S::market_data_subscribe, &S::market_data_dom_subscribe, &S::order_outright_ops,
         &S::product_list, &S::contract_list},
        session_slot().executor(),
    };
    auto result = co_await run_adapter(std::move(client), config, spec);
    co_await session_slot().stop();
    session_slot().close();
    co_return result;
}

}  // namespace ostrel::adapters::cqg
