#pragma once
// CQG's order statuses published as `Order` records, one per status in message order,
// each after its route and latest order are stored, so an amend or cancel handled after
// the message finds them. Order request rejects and the snapshot's progress are logged.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/domain/orders.hpp"
#include "workers/ostrel/adapters/cqg/session/clock.hpp"
#include "workers/ostrel/adapters/event_publisher.hpp"

namespace ostrel::adapters::cqg {

// Fill event ids whose publish failed, told by the publisher (on whichever thread wrote
// them) and taken by the session task before its next fills.
class FailedFills {
public:
    void add(std::string fill_event_id);
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> ids_;
};

// Where orders and fills go, on the session's publisher; an absent topic publishes nothing.
struct TradePublishing {
    const EventPublisher* events = nullptr;
    Topic orders;
    Topic fills;
    std::shared_ptr<FailedFills> failed_fills = std::make_shared<FailedFills>();
};

// Prompt topics for the subjects that could be built.
TradePublishing trade_publishing(const EventPublisher& events, const std::optional<std::string>& order_subject,
                                 const std::optional<std::string>& fill_subject);

// What the order and fill handlers are lent of the session.
struct TradeEventContext {
    const std::string& broker_instance;
    CqgOrderRoutingState& routes;
    const ResolvedContractCache& contracts;
    const AccountMap& accounts;
    std::optional<std::int64_t> base_time;
    const UnixClock& unix_time_millis;
    const TradePublishing& publishing;
};

void log_trade_order_snapshot_progress(const std::string& broker_instance, const ServerMsg& message);

// Nothing is published for a reject: the desktop's order alert reports the missing update.
void log_order_request_rejects(const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderRequestReject>& rejects,
                               const std::string& broker_instance);

// Each status mapped, stored and published, in order; statuses without an order, a chain
// or an order id are dropped without a word.
void process_order_updates(const StatusList& statuses, const TradeEventContext& context);

}  // namespace ostrel::adapters::cqg
