#include "desktop/services/auth_services/post_login.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/strategy_services/strategy_contract_service.hpp"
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
