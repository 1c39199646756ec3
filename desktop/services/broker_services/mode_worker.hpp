#pragma once
// The worker that serves the current mode, chosen anew for every request: the Zelk worker
// in mode `zelk`; in mode `vj` the first connected CQG connection's worker in the order of
// the connection list (display name, then id), else MD2005. Market-data subscriptions and
// order commands address it alike.

#include <functional>
#include <utility>

#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

class ModeWorker {
public:
    // The shared client, connected on first use.
    using BusClient = std::function<Result<vozira_shared::nats::NatsClient, ApiError>()>;

    ModeWorker(config_services::GeneralConfigService& config, const BrokerConnectionService& connections, BusClient bus)
        : config_(config), connections_(connections), bus_(std::move(bus)) {}

    Result<vozira_shared::nats::BrokerSubjects, ApiError> resolve_subjects() const;
    Result<vozira_shared::nats::NatsClient, ApiError> client() const { return bus_(); }

private:
    config_services::GeneralConfigService& config_;
    const BrokerConnectionService& connections_;
    BusClient bus_;
};

}  // namespace vozira_kelvo::services::broker_services
