#pragma once
// Strategy order requests from the desktop turned into Zelk WebSocket commands: add,
// control (cancel, pause, resume) and amend. A value the back-end's tables cannot name is
// refused, for a control as for an add: a guessed code could act on a live order.

#include <string>
#include <string_view>

#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"
#include "workers/ostrel/adapters/zelk/ws_command.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

namespace wire = vozira_shared::nats::nats_payload::ostrel;

// "user:trade_order:strategy:add"; an unmapped value fails with OR1102.
Result<ZelkCommand, ApiError> build_zelk_strategy_add_payload(const ZelkEnumCodes& codes,
                                                              const wire::NewStrategyOrder& order);
// "user:trade_order:strategy:control"; an unmapped action fails with OR1102.
Result<ZelkCommand, ApiError> build_zelk_strategy_control_payload(const ZelkEnumCodes& codes,
                                                                  const wire::ControlStrategyOrder& control);
// "user:trade_order:strategy:amend"; every member is sent, absent ones as null.
ZelkCommand build_zelk_strategy_amend_payload(const wire::AmendStrategyOrder& amend);

// The command text a strategy order request's body asks for, with the given request GUID,
// or why it is refused.
Result<std::string, RequestRefusal> strategy_order_command(const ZelkEnumCodes& codes, std::string_view body,
                                                           std::string_view request_guid);

}  // namespace ostrel::adapters::zelk
