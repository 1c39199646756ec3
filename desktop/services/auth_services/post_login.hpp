#pragma once
// What a sign-in leaves to run once the trader is signed in: the stored windows put in the
// order they reopen in, and in mode `zelk` the contract preload and the strategy-contract
// warm-up, both in the background, never delaying or failing the sign-in.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::services::auth_services {

using infra::persistence::dtos::WindowFile;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::Product;

// Copies ordered bottom to top: by z_index ascending, equal ones in their stored order.
std::vector<WindowFile> restored_windows_in_z_order(const std::vector<WindowFile>& windows);

// The contract preload of the signed-in trader's products, in the background.
void trigger_contract_preload_after_products_ready(app::AppHandle& app, const std::vector<Product>& products);

// The strategy-contract list as the command loads it, with its outcome logged; a task body.
boost::asio::awaitable<void> warm_strategy_contract_cache_background(app::AppHandle& app);

}  // namespace vozira_kelvo::services::auth_services
