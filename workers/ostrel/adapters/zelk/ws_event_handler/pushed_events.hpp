#pragma once
// What the handlers of pushed messages publish: each message's record decoded, mapped onto
// the system's record, stamped with the worker's latency marks (all but positions) and
// written as the event's JSON body. Publishing it is the handler's part.

#include <cstdint>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/utils/clock.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;

// The worker's clock of epoch milliseconds; tests give a fixed one.
using MillisClock = std::uint64_t (*)();

// "MarketDataPrice": the price envelope with the decimal places of the raw prices.
Result<std::string, ApiError> price_event_payload(const ZelkDocument& message,
                                                  MillisClock now = vozira_shared::utils::now_millis);
// "MarketDataDOMPrice".
Result<std::string, ApiError> depth_event_payload(const ZelkDocument& message,
                                                  MillisClock now = vozira_shared::utils::now_millis);
// "pbStrategyOrderInfo" as a strategy order (logged when decoded), any other type as an
// outright order.
Result<std::string, ApiError> order_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                  MillisClock now = vozira_shared::utils::now_millis);
// "pbFillInfo".
Result<std::string, ApiError> fill_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                 MillisClock now = vozira_shared::utils::now_millis);
// "pbTraderAccountPositionPacket": no latency marks.
Result<std::string, ApiError> position_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes);

}  // namespace ostrel::adapters::zelk
