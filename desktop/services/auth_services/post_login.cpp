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
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;
using vozira_shared::utils::trim_white_space;

namespace {

constexpr vozira_shared::utils::Logger metadata_log{"vozira_kelvo::services::metadata_services"};
constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};

std::string_view without_outer_backslashes(std::string_view text) {
    while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
    return text;
}

std::optional<std::string> key_of(const Product& product) {
    const auto exchange = trim_white_space(product.exchange_name);
    const auto name = trim_white_space(product.product_name);
    const bool name_has_backslash = name.find('\\') != std::string_view::npos;
    if (!exchange.empty() && !name.empty() && !name_has_backslash)
        return std::string(exchange) + "\\" + std::string(name);
    const auto whole = without_outer_backslashes(name_has_backslash ? name : exchange);
    if (whole.empty() || whole.find('\\') == std::string_view::npos) return std::nullopt;
    return std::string(whole);
}

}  // namespace

std::vector<WindowFile> restored_windows_in_z_order(const std::vector<WindowFile>& windows) {
    auto ordered = windows;
    std::ranges::stable_sort(ordered, {}, &WindowFile::z_index);
    return ordered;
}

std::vector<std::string> contract_preload_keys(const std::vector<Product>& products) {
    std::vector<std::string> keys;
    for (const auto& product : products)
        if (auto key = key_of(product)) keys.push_back(std::move(*key));
    std::ranges::sort(keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

bool trigger_contract_preload_after_products_ready(app::AppHandle& app, const std::vector<Product>& products) {
    if (products.empty()) return false;
    auto keys = contract_preload_keys(products);
    if (keys.empty()) {
        metadata_log.info("[metadata] contract preload skipped: no valid product codes");
        return true;
    }
    const auto batch = metadata_services::contract_preload_batch;
    metadata_log.info("[metadata] contract preload started: " + std::to_string(keys.size()) + " products in " +
                      std::to_string((keys.size() + batch - 1) / batch) + " batches");
    asio::co_spawn(app::async_runtime(),
                   metadata_services::ContractMetadataManager::preload_contracts_for_products_background(
                       app, std::move(keys)),
                   asio::detached);
    return true;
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
