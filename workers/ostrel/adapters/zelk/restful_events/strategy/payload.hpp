#pragma once
// The back-end's bodies of strategy-contract changes: a contract with its minimum active
// volume as a 32-bit integer, and the create, update and delete bodies around it.

#include <cstdint>
#include <string>
#include <vector>

#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyLegContract;

// The legs go as they are: the back-end's leg keys and kinds are the wire model's.
struct ZelkStrategyContractPayload {
    std::string contract_name;
    std::string contract_date;
    std::string price_formula;
    double tick_size = 0;
    std::int32_t min_active_vol = 0;
    std::string max_vol;
    std::vector<StrategyLegContract> leg_contracts;

    static constexpr std::string_view wire_name = "ZelkStrategyContractPayload";
    static constexpr auto wire_members() {
        using vozira_shared::json::member;
        using T = ZelkStrategyContractPayload;
        constexpr auto req = vozira_shared::json::Read::required;
        return std::tuple{
            member("contract_name", &T::contract_name, req), member("contract_date", &T::contract_date, req),
            member("price_formula", &T::price_formula, req), member("tick_size", &T::tick_size, req),
            member("min_active_vol", &T::min_active_vol, req), member("max_vol", &T::max_vol, req),
            member("leg_contracts", &T::leg_contracts, req),
        };
    }
};

// The minimum active volume truncated toward zero, held to the 32-bit range, NaN as 0.
std::int32_t min_active_vol_code(double volume);

ZelkStrategyContractPayload to_zelk_payload(const StrategyContract& contract);

struct UpdatePayload {
    std::string original_contract_name;
    std::string original_contract_date;
    ZelkStrategyContractPayload modified_strategy_contract;

    static constexpr std::string_view wire_name = "UpdatePayload";
    static constexpr auto wire_members() {
        using vozira_shared::json::member;
        using T = UpdatePayload;
        constexpr auto req = vozira_shared::json::Read::required;
        return std::tuple{member("original_contract_name", &T::original_contract_name, req),
                          member("original_contract_date", &T::original_contract_date, req),
                          member("modified_strategy_contract", &T::modified_strategy_contract, req)};
    }
};

struct DeletePayload {
    std::vector<std::string> strategy_contracts;

    static constexpr std::string_view wire_name = "DeletePayload";
    static constexpr auto wire_members() {
        using vozira_shared::json::member;
        return std::tuple{
            member("strategy_contracts", &DeletePayload::strategy_contracts, vozira_shared::json::Read::required)};
    }
};

}  // namespace ostrel::adapters::zelk::restful_events::strategy
