#pragma once
// Completing orders and fills of contracts the session did not know when CQG reported
// them: they went out under "CQG\<id>"; the recovery pass asks CQG for the contracts'
// metadata and resolves the symbols their statuses carry, and once a contract is known
// its cached order statuses and fills are published again under the canonical key.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/session/contract_path.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace ostrel::adapters::cqg {

// The path's per-session memory.
struct OrderContractPathState {
    ContractMetadataRequests contract_metadata_requests;
    ContractIds requested_contract_ids;   // asked for in the running pass
    CachedOrderStatuses cached_order_statuses;
};

// The product keys of the session's metadata routes, read when a pass needs them.
using RouteKeys = std::function<std::vector<std::string>()>;

// The session as the pass sees it: its dispatch (which the symbol batch's waits serve), the
// path's memory, the metadata routes' keys and the batch's round wait.
struct RecoveryContext {
    const ServerMsgContext& session;
    OrderContractPathState& path;
    const RouteKeys& route_keys;
    std::chrono::milliseconds resolution_wait;
};

// The recovery pass over `statuses`: metadata asked for, symbols resolved, cached orders
// and fills of the contracts resolved published again. Fails with the metadata request's
// or the batch's error.
boost::asio::awaitable<Result<std::monostate, ApiError>> resolve_missing_order_contracts_from_statuses(
    const StatusList& statuses, const RecoveryContext& context);

// The cached statuses of the resolved contracts mapped and published again, then their
// fills whose key changed.
void republish_cached_orders_for_resolved_contracts(const ContractIds& resolved_ids,
                                                    const OrderContractPathState& path,
                                                    const TradeEventContext& context);

// The steps a session runs for each decoded message before its dispatch: its statuses
// cached, the contract metadata it reports ingested (and what that resolved republished),
// and the recovery pass over its statuses.
boost::asio::awaitable<void> update_order_contracts_for_message(const ServerMsg& message,
                                                                const RecoveryContext& context);

}  // namespace ostrel::adapters::cqg
