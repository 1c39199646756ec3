#pragma once
// The instrument-metadata services over states of their own, without an application
// handle: the mode is the test's to set, and the bus manager is the one given (none for a
// caller that never asks a worker).

#include <functional>
#include <memory>

#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/metadata_services/product_metadata_manager.hpp"

namespace vk_test {

struct MetadataServices {
    using Bus = vozira_shared::nats::NatsConnectionManager;

    explicit MetadataServices(std::unique_ptr<Bus> bus_manager = nullptr) : bus(std::move(bus_manager)) {}

    vozira_kelvo::state::ModeState mode;
    vozira_kelvo::app::AppPaths paths;
    vozira_kelvo::services::config_services::GeneralConfigService config{mode, paths};
    vozira_kelvo::state::BrokerMetadataState products;
    vozira_kelvo::state::ContractMetadataState contracts;
    vozira_kelvo::state::BrokerConnectionState connections;
    vozira_kelvo::services::broker_services::OstrelRuntimeSupervisor runtimes;
    vozira_kelvo::state::SessionState sessions;
    std::unique_ptr<Bus> bus;
    vozira_kelvo::services::metadata_services::MetadataDeps deps{
        config, products, contracts, connections, runtimes, sessions, [this]() -> Bus& { return *bus; }};
    vozira_kelvo::services::metadata_services::ContractMetadataManager manager{deps};
    vozira_kelvo::services::metadata_services::ProductMetadataManager catalogue{deps};

    void use_mode(const std::string& id) {
        vozira_kelvo::infra::config::ModeConfig manifest;
        manifest.mode_id = manifest.mode_type = id;
        manifest.cqg_preload_roots = {"KMX"};
        mode.set_mode(manifest);
    }
};

}  // namespace vk_test
