#pragma once
// The Zelk back-end's code-to-label tables, one per enumeration of its own. A code is the
// back-end's integer in plain decimal; neither codes nor labels are checked here. The
// default value has every table empty.

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::enum_mappings {

using CodeLabels = std::map<std::string, std::string>;

struct EnumMappings {
    CodeLabels strategy_control_action;
    CodeLabels twap_algo_type;
    CodeLabels strategy_leg_contract_mode;
    CodeLabels strategy_leg_contract_side;
    CodeLabels product_type;
    CodeLabels option_type;
    CodeLabels c_p;
    CodeLabels execorder_status;
    CodeLabels order_status;
    CodeLabels order_type;
    CodeLabels order_side;
    CodeLabels open_close;
    CodeLabels hedge_flag;
    CodeLabels condition_type;
    CodeLabels instrument_status;
    CodeLabels strategy_message_type;
    CodeLabels server_request_device_data_type;

    friend bool operator==(const EnumMappings&, const EnumMappings&) = default;

    static constexpr std::string_view wire_name = "EnumMappings";
    static constexpr auto wire_members() {
        using json::member;
        using T = EnumMappings;
        // A table left out, by key or at the end of the positional form, is empty.
        constexpr auto d = json::Read::defaulted;
        return std::tuple{
            member("strategy_control_action", &T::strategy_control_action, d),
            member("twap_algo_type", &T::twap_algo_type, d),
            member("strategy_leg_contract_mode", &T::strategy_leg_contract_mode, d),
            member("strategy_leg_contract_side", &T::strategy_leg_contract_side, d),
            member("product_type", &T::product_type, d),
            member("option_type", &T::option_type, d),
            member("c_p", &T::c_p, d),
            member("execorder_status", &T::execorder_status, d),
            member("order_status", &T::order_status, d),
            member("order_type", &T::order_type, d),
            member("order_side", &T::order_side, d),
            member("open_close", &T::open_close, d),
            member("hedge_flag", &T::hedge_flag, d),
            member("condition_type", &T::condition_type, d),
            member("instrument_status", &T::instrument_status, d),
            member("strategy_message_type", &T::strategy_message_type, d),
            member("server_request_device_data_type", &T::server_request_device_data_type, d),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::enum_mappings
