#pragma once
// What the handlers of pushed messages publish: each message's record decoded, mapped onto
// the system's record, stamped with the worker's latency marks (all but positions) and
// written as the event's JSON body. Publishing it is the handler's part.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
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
// Numbers the first depth snapshots a worker receives, 1 to `logged`, whatever session
// they belong to; every later one gets nothing.
class EarlySnapshots {
public:
    static constexpr std::uint64_t logged = 10;

    std::optional<std::uint64_t> next() noexcept {
        std::uint64_t before = received_.fetch_add(1, std::memory_order_relaxed);
        if (before >= logged) return std::nullopt;
        return before + 1;
    }

private:
    std::atomic<std::uint64_t> received_{0};
};

// "MarketDataDOMPrice"; the worker's first snapshots are logged.
Result<std::string, ApiError> depth_event_payload(const ZelkDocument& message,
                                                  MillisClock now = vozira_shared::utils::now_millis);
// Told of each order record the session receives, as mapped.
using OrderObserver = std::function<void(const vozira_shared::nats::nats_payload::ostrel::Order&)>;

// "pbStrategyOrderInfo" as a strategy order (logged when decoded), any other type as an
// outright order; `seen` learns of the order before it is written.
Result<std::string, ApiError> order_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                  MillisClock now = vozira_shared::utils::now_millis,
                                                  const OrderObserver& seen = {});
// "pbFillInfo".
Result<std::string, ApiError> fill_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                 MillisClock now = vozira_shared::utils::now_millis);
// "pbTraderAccountPositionPacket": no latency marks.
Result<std::string, ApiError> position_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes);

}  // namespace ostrel::adapters::zelk
