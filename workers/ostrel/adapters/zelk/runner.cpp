#include "workers/ostrel/adapters/zelk/runner.hpp"

#include <boost/asio/this_coro.hpp>

#include "workers/ostrel/adapters/zelk/handler.hpp"
#include "workers/ostrel/adapters/zelk/ws_task.hpp"

namespace ostrel::adapters::zelk {

namespace {

// The worker's one WebSocket session slot. It is never destroyed: sessions may still be
// unwinding while the process ends; the runner stops the session and closes the slot
// before it returns.
ZelkSessionSlot& session_slot() {
    static auto* slot = new ZelkSessionSlot();
    return *slot;
}

// A login's WebSocket session, in place of the previous one; it publishes from the
// worker's runtime.
boost::asio::awaitable<void> start_session(service::NatsClient client, NetworkEndpoint endpoint, std::string token) {
    // Each step named: g++ 12 mishandles a co_await inside an aggregate's initialiser.
    auto executor = co_await boost::asio::this_coro::executor;
    ZelkSessionStart start{std::move(client), std::move(token), std::move(endpoint), std::move(executor)};
    auto hooks = ZelkSessionHooks::for_program();
    auto settings = ZelkSessionSettings::from_environment();
    co_await session_slot().replace(std::move(start), std::move(hooks), settings);
}

}  // namespace

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config) {
    using S = vozira_shared::nats::BrokerSubjects;
    RunnerSpec spec{
        {&S::sys_ready, &S::ws_conn_status_query, &S::auth_login, &S::product_list, &S::contract_list, &S::enum_mappings,
         &S::strategy_contract_list, &S::strategy_contract_create, &S::strategy_contract_update,
         &S::strategy_contract_delete, &S::config_endpoints_update, &S::market_data_subscribe,
         &S::market_data_dom_subscribe, &S::order_outright_ops, &S::order_strategy_ops},
        [identity = RouterIdentity{config.ostrel, config.broker_instance}](const S& subjects) {
            return make_zelk_handler(subjects, identity, start_session);
        },
        "ostrel::adapters::zelk::runner",
        "ZELK adapter received shutdown signal",
        {&S::order_outright_ops, &S::order_strategy_ops},
        session_slot().executor(),
    };
    auto result = co_await run_adapter(std::move(client), config, spec);
    co_await session_slot().stop();
    // The order subscribers on the session's thread report their end to the runner's
    // events, which belong to the runtime the program is about to tear down.
    session_slot().close();
    co_return result;
}

}  // namespace ostrel::adapters::zelk
