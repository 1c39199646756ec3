/*
 * Small steps that follow a successful sign-in: ordering stored windows and filling contract
 * caches ahead of their first use. The cache steps work on services taken from the application
 * state and return no error to the sign-in.
 */
#include "desktop/services/auth_services/post_login.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/strategy_services/strategy_contract_service.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;

namespace {

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

}  // namespace

std::vector<WindowFile> restored_windows_in_z_order(const std::vector<WindowFile>& windows) {
    auto ordered = windows;
    // Stability keeps equal windows in stored order: A(2), B(1), C(1) becomes B, C, A.
    std::ranges::stable_sort(ordered, {}, &WindowFile::z_index);
    return ordered;
}

void trigger_contract_preload_after_products_ready(app::AppHandle& app, const std::vector<Product>& products) {
    app.state().get<metadata_services::ContractMetadataManager>().preload_contracts_for_products_background(products);
}

// The coroutine keeps only a reference to `app`, which must therefore outlive the task. A failed
// load ends in a warning, as a detached task has nobody to return it to.
asio::awaitable<void> warm_strategy_contract_cache_background(app::AppHandle& app) {
    auto& bus = app.state().get<vozira_shared::nats::NatsConnectionManager>();
    auto outcome = co_await app.state().get<strategy_services::StrategyContractService>().list(bus);
    if (outcome)
        auth_log.info("✅ Strategy contract cache warmed after ZELK login",
                      {{"strategy_contract_count", std::to_string(outcome->contracts.size())}});
    else
        auth_log.warn("failed to warm strategy contract cache after ZELK login",
                      {{"error", outcome.error().display_text()}});
}

}  // namespace vozira_kelvo::services::auth_services
