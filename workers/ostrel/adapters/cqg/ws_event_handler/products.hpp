#pragma once
// The product load of a CQG session: the exchange categories, then each passing
// category's product symbols, streamed to the desktop in batches of 100 on the
// connection's product event subject while the load runs, and answered whole,
// deduplicated and sorted. Each product's category is remembered for the contract load.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/ws_event_handler/metadata_wait.hpp"

namespace ostrel::adapters::cqg {

// Products per batch event.
inline constexpr std::size_t product_batch_size = 100;

// The products of the categories named by `allowed_roots` (all when none is given).
boost::asio::awaitable<Result<std::vector<Product>, ApiError>> load_products(const MetadataLoadContext& context,
                                                                           std::vector<std::string> allowed_roots);

// Publishes whole batches off the front of `pending`; with `flush`, the rest too (even
// none) as the complete one. Nothing without a subject. Never fails: a failure is logged.
void publish_product_batches(const std::optional<std::string>& subject, const service::NatsClient& client,
                             std::vector<Product>& pending, bool flush);

}  // namespace ostrel::adapters::cqg
