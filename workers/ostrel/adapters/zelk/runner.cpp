#include "workers/ostrel/adapters/zelk/runner.hpp"

#include "workers/ostrel/adapters/common_requests.hpp"

namespace ostrel::adapters::zelk {

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config) {
    using S = vozira_shared::nats::BrokerSubjects;
    static const RunnerSpec spec{
        {&S::sys_ready, &S::auth_login, &S::product_list, &S::contract_list, &S::enum_mappings,
         &S::strategy_contract_list, &S::strategy_contract_create, &S::strategy_contract_update,
         &S::strategy_contract_delete, &S::config_endpoints_update, &S::market_data_subscribe,
         &S::market_data_dom_subscribe, &S::order_outright_ops, &S::order_strategy_ops},
        [](const S& subjects) { return readiness_and_endpoints_handler(subjects, "zelk"); },
        "ostrel::adapters::zelk::runner",
        "ZELK adapter received shutdown signal",
    };
    return run_adapter(std::move(client), config, spec);
}

}  // namespace ostrel::adapters::zelk
