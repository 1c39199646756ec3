#include "workers/ostrel/adapters/zelk/runner.hpp"

#include "workers/ostrel/adapters/zelk/handler.hpp"

namespace ostrel::adapters::zelk {

namespace {

// A login's WebSocket session: not started by this adapter yet.
boost::asio::awaitable<void> no_session(service::NatsClient, restful_events::login::NetworkEndpoint, std::string) {
    co_return;
}

}  // namespace

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config) {
    using S = vozira_shared::nats::BrokerSubjects;
    RunnerSpec spec{
        {&S::sys_ready, &S::auth_login, &S::product_list, &S::contract_list, &S::enum_mappings,
         &S::strategy_contract_list, &S::strategy_contract_create, &S::strategy_contract_update,
         &S::strategy_contract_delete, &S::config_endpoints_update, &S::market_data_subscribe,
         &S::market_data_dom_subscribe, &S::order_outright_ops, &S::order_strategy_ops},
        [identity = RouterIdentity{config.ostrel, config.broker_instance}](const S& subjects) {
            return make_zelk_handler(subjects, identity, no_session);
        },
        "ostrel::adapters::zelk::runner",
        "ZELK adapter received shutdown signal",
    };
    auto result = co_await run_adapter(std::move(client), config, spec);
    co_return result;
}

}  // namespace ostrel::adapters::zelk
