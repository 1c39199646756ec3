#pragma once
// StrategyContractService: the trader's strategy contracts, kept at the Zelk back-end and
// only in mode `zelk`, listed through the cache (one worker round trip per 30 seconds while
// nothing changes) and created, updated and deleted through the Zelk worker, each
// acknowledged change patched into the cache. A change whose outcome is unknown (no answer
// in time, an answer that cannot be read) empties the cache, so the next list shows what
// the back-end holds.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/infra/config/mode_config.hpp"
#include "desktop/services/broker_services/zelk_strategy_contracts.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/broker_state/strategy_contract_state.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace vozira_kelvo::services::strategy_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

using StrategyContractFetch = std::function<boost::asio::awaitable<Result<StrategyContractList, ApiError>>()>;

// The list in `mode`: ST0005 outside mode `zelk`; the cache while it is fresh, else the
// list `fetch` loads as the one load in flight (or, while another load is in flight, what
// that load left), stored unless the cache changed meanwhile, in which case it loads again.
boost::asio::awaitable<Result<StrategyContractList, ApiError>> list_with_mode_and_fetch(
    infra::config::ModeConfig mode, state::StrategyContractState& cache, StrategyContractFetch fetch);

class StrategyContractService {
public:
    StrategyContractService(config_services::GeneralConfigService& config, state::StrategyContractState& cache,
                            const state::SessionState& sessions)
        : config_(config), cache_(cache), sessions_(sessions) {}

    // Each request goes over `bus` to the Zelk worker.
    boost::asio::awaitable<Result<StrategyContractList, ApiError>> list(vozira_shared::nats::NatsConnectionManager& bus);
    // The contract as the worker created it; ST0002 with the rule's message for a contract
    // that breaks one, before the mode is looked at.
    boost::asio::awaitable<Result<StrategyContract, ApiError>> create(vozira_shared::nats::NatsConnectionManager& bus,
                                                                      StrategyContract contract);
    // The contract as the worker updated it (ST0003 for a broken rule); the cached contract
    // of the original name and date makes way for it.
    boost::asio::awaitable<Result<StrategyContract, ApiError>> update(vozira_shared::nats::NatsConnectionManager& bus,
                                                                      std::string original_name,
                                                                      std::string original_date,
                                                                      StrategyContract modified);
    // The keys the worker's acknowledgement lists; the cache loses the keys given. An empty
    // list is sent like any other.
    boost::asio::awaitable<Result<std::vector<std::string>, ApiError>> delete_contracts(
        vozira_shared::nats::NatsConnectionManager& bus, std::vector<std::string> keys);

private:
    // Nothing in mode `zelk`; otherwise why not (ST0005 naming the mode, or the mode's failure).
    std::optional<ApiError> mode_refusal();
    broker_services::ZelkStrategyContracts zelk(vozira_shared::nats::NatsConnectionManager& bus) const {
        return {sessions_, config_, bus};
    }

    config_services::GeneralConfigService& config_;
    state::StrategyContractState& cache_;
    const state::SessionState& sessions_;
};

}  // namespace vozira_kelvo::services::strategy_services
