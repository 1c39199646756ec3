#pragma once
// What the instrument-metadata services use: the mode, the metadata states, and the ways to
// the worker that serves a request (the Zelk worker in mode `zelk`, the first connected CQG
// connection's in mode `vj`).

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"

namespace vozira_kelvo::services::metadata_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

template <class T>
using Task = boost::asio::awaitable<Result<T, ApiError>>;

struct MetadataDeps {
    config_services::GeneralConfigService& config;
    state::BrokerMetadataState& products;
    state::ContractMetadataState& contracts;
    const state::BrokerConnectionState& connections;
    broker_services::OstrelRuntimeSupervisor& runtimes;
    const state::SessionState& sessions;
    // The shared client's manager, found at each request: the program joins the bus after
    // its services are built.
    std::function<vozira_shared::nats::NatsConnectionManager&()> bus;
};

}  // namespace vozira_kelvo::services::metadata_services
