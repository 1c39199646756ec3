#include "desktop/services/metadata_services/contract_metadata_manager.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <span>

#include "desktop/services/broker_services/zelk_service.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::metadata_services {

namespace asio = boost::asio;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

namespace {

constexpr vozira_shared::utils::Logger metadata_log{"vozira_kelvo::services::metadata_services"};

// One batch's lists from the worker, for the signed-in trader.
asio::awaitable<Result<ostrel::ContractsByProduct, ApiError>> load_batch(app::AppHandle& app,
                                                                          std::span<const std::string> keys) {
    auto context = broker_services::prepare_adapter_context(
        app.state().get<state::SessionState>(), app.state().get<config_services::GeneralConfigService>());
    if (!context) co_return std::move(context).error();
    auto client = app.state().get<vozira_shared::nats::NatsConnectionManager>().ensure_client();
    if (!client) co_return std::move(client).error();
    const std::vector<std::string> products(keys.begin(), keys.end());
    const ostrel::GetMetaDataRequest query{"contract_list", vozira_shared::json::write_text(products), context->token};
    co_return co_await vozira_shared::nats::request_ack<ostrel::ContractsByProduct>(
        *client, context->subjects.contract_list(), query, "MD0001", "MD0004");
}

}  // namespace

asio::awaitable<void> ContractMetadataManager::preload_contracts_for_products_background(
    app::AppHandle& app, std::vector<std::string> product_keys) {
    auto& contracts = app.state().get<state::ContractMetadataState>();
    const auto generation = contracts.generation();
    const std::span<const std::string> all(product_keys);
    for (std::size_t start = 0; start < all.size(); start += contract_preload_batch) {
        auto batch = all.subspan(start, std::min(contract_preload_batch, all.size() - start));
        auto loaded = co_await load_batch(app, batch);
        if (!loaded) {
            metadata_log.warn("[metadata] contract preload batch failed: " + loaded.error().display_text());
        } else if (!contracts.store_if_generation(generation, std::move(loaded->contracts_by_product))) {
            // The cache was emptied (a logout, another sign-in): these lists are no one's now.
            metadata_log.info("[metadata] contract preload abandoned: the contract cache was cleared meanwhile");
            co_return;
        }
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    metadata_log.info("[metadata] contract preload finished");
}

}  // namespace vozira_kelvo::services::metadata_services
