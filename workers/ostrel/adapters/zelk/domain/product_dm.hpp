#pragma once
// A product row as the Zelk back-end sends it, and its wire-model Product.

#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/zelk/domain/zelk_row.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk::domain {

struct OptionTypeCodeKind {
    static constexpr std::string_view name = "OptionTypeCode";
};
using OptionTypeCode = ZelkCode<OptionTypeCodeKind>;

struct ZelkProduct {
    double contract_multiplier = 0;
    std::string exchange_name;
    bool gtc_enabled = false;
    std::optional<OptionTypeCode> option_type;
    std::string product_name;
    std::int32_t product_type = 0;
    double tick_size = 0;
    std::string underlying_product_name;

    // The option style of the code: none for no code or 0, then 1 euro, 2 ame, 3 ber;
    // "MD0002" for any other code.
    Result<vozira_shared::nats::nats_payload::ostrel::Product, vozira_shared::error::ApiError> into_shared() &&;

    static constexpr std::string_view wire_name = "ZelkProduct";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkProduct;
        constexpr auto req = Read::required;
        return std::tuple{
            member("contract_multiplier", &T::contract_multiplier, req),
            member("exchange_name", &T::exchange_name, req),
            member("gtc_enabled", &T::gtc_enabled, req),
            member("option_type", &T::option_type, Read::optional),
            member("product_name", &T::product_name, req),
            member("product_type", &T::product_type, req),
            member("tick_size", &T::tick_size, req),
            member("underlying_product_name", &T::underlying_product_name, req),
        };
    }
};

using ZelkProductRow = ZelkRow<ZelkProduct>;

}  // namespace ostrel::adapters::zelk::domain
