#pragma once
// Strategy contracts (spreads over one or more legs) that the Zelk back-end keeps, and the
// desktop's list, create, update and delete requests for them. The records check nothing;
// `StrategyContract::validate` is the desktop's check before a create or an update.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

// One leg: an outright contract with its execution parameters. `side`, `mode` and
// `hedge_flag` are codes of the back-end's tables (EnumMappings); a disabled parameter is
// -1, or "-1" in `active_region`.
struct StrategyLegContract {
    std::int32_t leg_id = 0;
    std::string exchange_name;
    std::string contract_name;
    std::string contract_date;
    std::int32_t side = 0;
    double lots_multiplier = 0;  // lots of this leg per lot of the strategy
    std::int32_t support_multiplier = 0;
    std::int32_t mode = 0;
    std::int32_t safe_depth = 0;
    std::string active_region;  // "-1", or whole numbers separated by commas
    std::int32_t min_move = 0;
    std::int32_t tolerance = 0;
    std::int32_t time_al = 0;
    std::int32_t stop_al = 0;
    std::int32_t hedge_flag = 0;

    friend bool operator==(const StrategyLegContract&, const StrategyLegContract&) = default;

    static constexpr std::string_view wire_name = "StrategyLegContract";
    static constexpr auto wire_members() {
        using json::member;
        using T = StrategyLegContract;
        constexpr auto req = json::Read::required;
        return std::tuple{
            member("leg_id", &T::leg_id, req),
            member("exchange_name", &T::exchange_name, req),
            member("contract_name", &T::contract_name, req),
            member("contract_date", &T::contract_date, req),
            member("side", &T::side, req),
            member("lots_multiplier", &T::lots_multiplier, req),
            member("support_multiplier", &T::support_multiplier, req),
            member("mode", &T::mode, req),
            member("safe_depth", &T::safe_depth, req),
            member("active_region", &T::active_region, req),
            member("min_move", &T::min_move, req),
            member("tolerance", &T::tolerance, req),
            member("time_al", &T::time_al, req),
            member("stop_al", &T::stop_al, req),
            member("hedge_flag", &T::hedge_flag, req),
        };
    }
};

struct StrategyContract {
    std::string contract_name;  // with contract_date, the contract's identity
    std::string contract_date;
    std::string price_formula;  // over the legs' prices p1, p2 … and last prices lp1, lp2 …
    double tick_size = 0;
    double min_active_vol = 0;  // a whole number, carried as a float
    std::string max_vol;        // text, unlike min_active_vol
    std::vector<StrategyLegContract> leg_contracts;

    // The desktop's check before it sends the contract to be created or updated: the
    // first rule broken gives an error of `error_code` whose message names the rule.
    Result<std::monostate, error::ApiError> validate(error::ErrorCode error_code) const;

    friend bool operator==(const StrategyContract&, const StrategyContract&) = default;

    static constexpr std::string_view wire_name = "StrategyContract";
    static constexpr auto wire_members() {
        using json::member;
        using T = StrategyContract;
        constexpr auto req = json::Read::required;
        return std::tuple{
            member("contract_name", &T::contract_name, req),
            member("contract_date", &T::contract_date, req),
            member("price_formula", &T::price_formula, req),
            member("tick_size", &T::tick_size, req),
            member("min_active_vol", &T::min_active_vol, req),
            member("max_vol", &T::max_vol, req),
            member("leg_contracts", &T::leg_contracts, req),
        };
    }
};

struct StrategyContractList {
    std::vector<StrategyContract> contracts;
    std::optional<std::string> st_group;  // the group of every contract of the list

    friend bool operator==(const StrategyContractList&, const StrategyContractList&) = default;

    static constexpr std::string_view wire_name = "StrategyContractList";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = StrategyContractList;
        return std::tuple{member("contracts", &T::contracts, Read::required),
                          member("st_group", &T::st_group, Read::defaulted, Write::null_when_none)};
    }
};

// The four requests carry the session token first; it is masked in their debug texts.

struct StrategyContractListRequest {
    std::string token;

    friend bool operator==(const StrategyContractListRequest&, const StrategyContractListRequest&) = default;

    static constexpr std::string_view wire_name = "StrategyContractListRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::secret_member("token", &StrategyContractListRequest::token, json::Read::required)};
    }
};

struct StrategyContractCreateRequest {
    std::string token;
    StrategyContract strategy_contract;

    friend bool operator==(const StrategyContractCreateRequest&, const StrategyContractCreateRequest&) = default;

    static constexpr std::string_view wire_name = "StrategyContractCreateRequest";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read;
        using T = StrategyContractCreateRequest;
        return std::tuple{secret_member("token", &T::token, Read::required),
                          member("strategy_contract", &T::strategy_contract, Read::required)};
    }
};

// Names the contract to change by its name and date before the change.
struct StrategyContractUpdateRequest {
    std::string token;
    std::string original_contract_name;
    std::string original_contract_date;
    StrategyContract modified_strategy_contract;

    friend bool operator==(const StrategyContractUpdateRequest&, const StrategyContractUpdateRequest&) = default;

    static constexpr std::string_view wire_name = "StrategyContractUpdateRequest";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read;
        using T = StrategyContractUpdateRequest;
        return std::tuple{
            secret_member("token", &T::token, Read::required),
            member("original_contract_name", &T::original_contract_name, Read::required),
            member("original_contract_date", &T::original_contract_date, Read::required),
            member("modified_strategy_contract", &T::modified_strategy_contract, Read::required),
        };
    }
};

// Each key is "STRATEGY\<contract name>\<contract date>", passed on unchanged.
struct StrategyContractDeleteRequest {
    std::string token;
    std::vector<std::string> strategy_contracts;

    friend bool operator==(const StrategyContractDeleteRequest&, const StrategyContractDeleteRequest&) = default;

    static constexpr std::string_view wire_name = "StrategyContractDeleteRequest";
    static constexpr auto wire_members() {
        using json::member, json::secret_member, json::Read;
        using T = StrategyContractDeleteRequest;
        return std::tuple{secret_member("token", &T::token, Read::required),
                          member("strategy_contracts", &T::strategy_contracts, Read::required)};
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
