#pragma once
// The contract lists of the signed-in trader's products, loaded from the Zelk worker into
// ContractMetadataState ahead of the screens that show them.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::services::metadata_services {

inline constexpr std::size_t contract_preload_batch = 12;

struct ContractMetadataManager {
    // Loads the lists of `product_keys` (exchange "\" product) in batches of
    // contract_preload_batch, in order, yielding between batches; a failed batch is logged
    // and the next one follows. Ends with the log line "[metadata] contract preload finished",
    // or early, storing nothing more, once the contract cache was cleared after it began.
    static boost::asio::awaitable<void> preload_contracts_for_products_background(app::AppHandle& app,
                                                                                  std::vector<std::string> product_keys);
};

}  // namespace vozira_kelvo::services::metadata_services
