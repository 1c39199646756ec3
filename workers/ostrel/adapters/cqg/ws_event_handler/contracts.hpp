#pragma once
// The contract load of a CQG session: for each requested product, down the symbol tree
// from its category to its product root, its outright security and the contract leaves,
// skipping the levels the session already knows; the second load of a product costs one
// request. A product that cannot be looked up is left out with a warning; any failure
// fails the whole load.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/ws_event_handler/metadata_wait.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::ContractsByProduct;

boost::asio::awaitable<Result<ContractsByProduct, ApiError>> load_contracts(const MetadataLoadContext& context,
                                                                           std::vector<std::string> requested_products);

}  // namespace ostrel::adapters::cqg
