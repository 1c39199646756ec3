/*
 * Builds the handlers that carry pushed records on to NATS. Each one pairs a topic with a payload
 * function through publishing(), which makes the body first and hands it to the publisher only if
 * that worked.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/record_handlers.hpp"

#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"

namespace ostrel::adapters::zelk {

namespace {

using Payload = std::function<Result<std::string, ApiError>(const ZelkDocument&)>;

// The returned handler owns its publisher, topic and payload, so it can outlive the call that
// built it.
WsEventHandler publishing(EventPublisher events, Topic topic, Payload payload) {
    return [events = std::move(events), topic = std::move(topic),
            payload = std::move(payload)](const ZelkDocument& message) -> Result<std::monostate, ApiError> {
        auto body = payload(message);
        // A message that cannot be turned into a body publishes nothing, and its error goes to the
        // handler's caller.
        if (!body) return std::move(body).error();
        events.publish(topic, std::move(body).value());
        return std::monostate{};
    };
}

}  // namespace

RecordHandlers build_record_handlers(const EventPublisher& events, const vozira_shared::nats::BrokerSubjects& subjects,
                                     OrderObserver orders_seen) {
    RecordHandlers handlers;
    // The lambda supplies the clock's default argument, which a plain function pointer stored in
    // Payload could not.
    handlers.price = publishing(
        events, EventPublisher::topic(subjects.market_data_price_events(), "failed to publish ZELK market data tick"),
        [](const ZelkDocument& m) { return price_event_payload(m); });
    handlers.dom = publishing(
        events, EventPublisher::topic(subjects.market_data_dom_price_events(), "failed to publish ZELK market data DOM tick"),
        [](const ZelkDocument& m) { return depth_event_payload(m); });
    // The enumeration codes are fetched for each message, not captured at build time, so each fill
    // is mapped with what the state holds then.
    handlers.fill = publishing(events, EventPublisher::prompt_topic(subjects.trade_fill_events(), "failed to publish ZELK trade fill"),
                               [](const ZelkDocument& m) { return fill_event_payload(m, *state::get_enum_codes()); });
    handlers.order = publishing(events, EventPublisher::prompt_topic(subjects.trade_order_events(), "failed to publish ZELK trade order"),
                                [seen = std::move(orders_seen)](const ZelkDocument& m) {
                                    // The clock is named here only because the observer comes
                                    // after it in the parameter list. An empty observer is fine,
                                    // since order_event_payload tests it before the call.
                                    return order_event_payload(m, *state::get_enum_codes(), vozira_shared::utils::now_millis, seen);
                                });
    handlers.position = publishing(
        events, EventPublisher::prompt_topic(subjects.trade_position_events(), "failed to publish ZELK trader positions"),
        [](const ZelkDocument& m) { return position_event_payload(m, *state::get_enum_codes()); });
    return handlers;
}

}  // namespace ostrel::adapters::zelk
