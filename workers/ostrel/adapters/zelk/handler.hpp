#pragma once
// The Zelk adapter's request router: every request subject of the worker goes to its
// handler by exact subject; the readiness probe and the endpoints update are answered as
// every adapter answers them, and any other subject is answered as unhandled.

#include <string>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/login.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk {

struct RouterIdentity {
    std::string ostrel;  // the adapter kind
    std::string broker_instance;
};

// `start_session` starts the WebSocket session of each successful login.
service::MessageHandler make_zelk_handler(const vozira_shared::nats::BrokerSubjects& subjects, RouterIdentity identity,
                                          restful_events::login::SessionStarter start_session);

}  // namespace ostrel::adapters::zelk
