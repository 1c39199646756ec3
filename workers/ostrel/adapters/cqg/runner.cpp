#include "workers/ostrel/adapters/cqg/runner.hpp"

#include "workers/ostrel/adapters/common_requests.hpp"

namespace ostrel::adapters::cqg {

boost::asio::awaitable<Result<std::monostate, RunnerError>> run(service::NatsClient client,
                                                               const config::AppConfig& config) {
    using S = vozira_shared::nats::BrokerSubjects;
    static const RunnerSpec spec{
        {&S::sys_ready, &S::auth_login, &S::market_data_subscribe, &S::market_data_dom_subscribe,
         &S::order_outright_ops, &S::product_list, &S::contract_list, &S::config_endpoints_update},
        [](const S& subjects) { return readiness_and_endpoints_handler(subjects, "cqg"); },
        "ostrel::adapters::cqg::runner",
        "CQG adapter received shutdown signal",
    };
    return run_adapter(std::move(client), config, spec);
}

}  // namespace ostrel::adapters::cqg
