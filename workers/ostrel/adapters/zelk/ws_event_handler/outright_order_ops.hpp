#pragma once
// Outright order requests from the desktop turned into Zelk WebSocket commands: add (with
// the time-weighted orders' checks), amend and cancel. Pure functions of the request and
// the back-end's enumeration codes; nothing is sent here.

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"
#include "workers/ostrel/adapters/zelk/ws_command.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

namespace wire = vozira_shared::nats::nats_payload::ostrel;

// "user:trade_order:outright:add", or "user:trade_order:twap:add" for a time-weighted order.
Result<ZelkCommand, ApiError> build_zelk_add_payload(const ZelkEnumCodes& codes, const wire::NewOutrightOrder& order);
ZelkCommand build_zelk_amend_payload(const wire::AmendOutrightOrder& amend);
ZelkCommand build_zelk_cancel_event_and_payload(const wire::CancelOutrightOrder& cancel);

// The time-weighted order's checks that stand alone; errors of code OR1002.
Result<std::monostate, ApiError> validate_twap_child_order_size(std::int32_t total_lots,
                                                                double order_size_variation_percent,
                                                                double slice_count);
Result<std::monostate, ApiError> validate_twap_fak_algo_params(const wire::TwapOrderParams& twap);

// The command text an outright order request's body asks for, with the given request
// GUID, or why it is refused (an invalid body, or an add that does not map).
Result<std::string, RequestRefusal> outright_order_command(const ZelkEnumCodes& codes, std::string_view body,
                                                           std::string_view request_guid);

}  // namespace ostrel::adapters::zelk
