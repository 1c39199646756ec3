#include "desktop/services/auth_services/post_login.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/broker_services/zelk_service.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/state/broker_state/strategy_contract_state.hpp"
#include "shared/domain/strategy/strategy_mode.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;

namespace {

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

}  // namespace

std::vector<WindowFile> restored_windows_in_z_order(const std::vector<WindowFile>& windows) {
    auto ordered = windows;
    std::ranges::stable_sort(ordered, {}, &WindowFile::z_index);
    return ordered;
}

void trigger_contract_preload_after_products_ready(app::AppHandle& app, const std::vector<Product>& products) {
    app.state().get<metadata_services::ContractMetadataManager>().preload_contracts_for_products_background(products);
}

asio::awaitable<Result<StrategyContractList, ApiError>> load_strategy_contracts(app::AppHandle& app) {
    auto& config = app.state().get<config_services::GeneralConfigService>();
    auto mode = config.get_mode();
    if (!mode) co_return std::move(mode).error();
    if (!vozira_shared::domain::strategy::is_zelk_strategy_mode(mode->mode_id, mode->mode_type))
        co_return ApiError::from_code("ST0005").with_var("mode", mode->mode_id);
    auto& cache = app.state().get<state::StrategyContractState>();
    for (;;) {
        if (auto cached = cache.snapshot()) co_return std::move(*cached);
        auto guard = cache.begin_load();
        if (!guard) {
            co_await app::run_blocking([&cache] { cache.wait_for_inflight_load(); });
            continue;
        }
        if (auto cached = cache.snapshot()) co_return std::move(*cached);
        const auto generation = cache.generation();
        auto fetched = co_await broker_services::request_strategy_contract_list(
            app.state().get<state::SessionState>(), config, app.state().get<vozira_shared::nats::NatsConnectionManager>());
        if (!fetched) co_return std::move(fetched).error();
        if (auto stored = cache.replace_if_generation(generation, std::move(fetched).value())) co_return std::move(*stored);
    }
}

asio::awaitable<void> warm_strategy_contract_cache_background(app::AppHandle& app) {
    auto outcome = co_await load_strategy_contracts(app);
    if (outcome)
        auth_log.info("✅ Strategy contract cache warmed after ZELK login",
                      {{"strategy_contract_count", std::to_string(outcome->contracts.size())}});
    else
        auth_log.warn("failed to warm strategy contract cache after ZELK login",
                      {{"error", outcome.error().display_text()}});
}

}  // namespace vozira_kelvo::services::auth_services
