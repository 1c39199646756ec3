#pragma once
// The CQG worker's request handler: one function for every request on its subjects,
// which recognises the subject and answers at once (readiness, endpoints, status query)
// or hands the work on (the sign-in to the logon, the rest to the session as commands).

#include <string>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "workers/ostrel/adapters/cqg/session/logon.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

// `services` must outlive the handler.
service::MessageHandler make_cqg_handler(const vozira_shared::nats::BrokerSubjects& subjects, std::string ostrel,
                                         std::string broker_instance, const LogonServices& services);

}  // namespace ostrel::adapters::cqg
