#pragma once
// A contract row as the Zelk back-end sends it, and its wire-model Contract.

#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/zelk/domain/zelk_row.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk::domain {

struct OptionKindCodeKind {
    static constexpr std::string_view name = "OptionKindCode";
};
using OptionKindCode = ZelkCode<OptionKindCodeKind>;

struct ZelkContract {
    std::string contract_date;
    std::optional<std::string> expiry_date;
    std::optional<OptionKindCode> c_p;
    std::optional<double> strike_price;
    std::optional<std::string> contract_term;
    std::optional<double> tick_size;

    // Call or put of the code: none for no code or 0, then 1 call, 2 put; "MD0002" for any
    // other code. A missing tick size is 0.
    Result<vozira_shared::nats::nats_payload::ostrel::Contract, vozira_shared::error::ApiError> into_shared() &&;

    static constexpr std::string_view wire_name = "ZelkContract";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkContract;
        constexpr auto opt = Read::optional;
        return std::tuple{
            member("contract_date", &T::contract_date, Read::required),
            member("expiry_date", &T::expiry_date, opt),
            member("c_p", &T::c_p, opt),
            member("strike_price", &T::strike_price, opt),
            member("contract_term", &T::contract_term, opt),
            member("tick_size", &T::tick_size, opt),
        };
    }
};

using ZelkContractRow = ZelkRow<ZelkContract>;

}  // namespace ostrel::adapters::zelk::domain
