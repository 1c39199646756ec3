/*
 * Keeps the last update whole behind a reader-writer lock: readers share it, and an update shuts
 * them out while it replaces the value.
 */
#include "workers/ostrel/state/endpoints_state.hpp"

#include <mutex>
#include <shared_mutex>

namespace ostrel::state {

namespace {

struct EndpointsState {
    std::shared_mutex mutex;
    std::optional<BrokerEndpointsUpdate> endpoints;
};

EndpointsState& endpoints_state() {
    static EndpointsState state;
    return state;
}

}  // namespace

void set_adapter_endpoints(const BrokerEndpointsUpdate& update) {
    auto& state = endpoints_state();
    std::unique_lock lock(state.mutex);
    state.endpoints = update;
}

std::optional<NetworkEndpoint> get_trade_endpoint() {
    auto& state = endpoints_state();
    std::shared_lock lock(state.mutex);
    if (!state.endpoints) return std::nullopt;
    // The copy is made while the lock is still held, so a later update cannot change what the
    // caller got.
    return state.endpoints->trade;
}

}  // namespace ostrel::state
