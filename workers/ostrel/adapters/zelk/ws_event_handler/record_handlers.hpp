#pragma once
// The session's handlers of pushed records: each message's event body (decoded, mapped and
// stamped, see pushed_events) handed to the session's ordered publisher on its subject.

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "workers/ostrel/adapters/event_publisher.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"
#include "workers/ostrel/adapters/zelk/ws_router.hpp"

namespace ostrel::adapters::zelk {

// `orders_seen` learns of every order record before it is published.
RecordHandlers build_record_handlers(const EventPublisher& events, const vozira_shared::nats::BrokerSubjects& subjects,
                                     OrderObserver orders_seen);

}  // namespace ostrel::adapters::zelk
