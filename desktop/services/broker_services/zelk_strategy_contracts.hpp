#pragma once
// The strategy-contract requests to the Zelk worker for the signed-in trader: one request
// each, with the session's token, on the worker's strategy subjects. A failure carries the
// command's code (ST0001 list, ST0002 create, ST0003 update, ST0004 delete) with the
// failure's text, or the worker's own error unchanged; a change's failure also says
// whether the worker may have carried it out.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"
#include "shared/nats/request/request.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::AckFailure;
using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

struct ZelkStrategyContracts {
    const state::SessionState& sessions;
    config_services::GeneralConfigService& config;
    vozira_shared::nats::NatsConnectionManager& bus;

    // Logged before the request and with its outcome.
    boost::asio::awaitable<Result<StrategyContractList, ApiError>> request_list() const;
    // The contract as the worker created or updated it.
    boost::asio::awaitable<Result<StrategyContract, AckFailure>> request_create(StrategyContract contract) const;
    boost::asio::awaitable<Result<StrategyContract, AckFailure>> request_update(std::string original_name,
                                                                              std::string original_date,
                                                                              StrategyContract modified) const;
    // The keys as the worker's acknowledgement lists them.
    boost::asio::awaitable<Result<std::vector<std::string>, AckFailure>> request_delete(
        std::vector<std::string> keys) const;
};

}  // namespace vozira_kelvo::services::broker_services
