#pragma once
// The log of the embedded NATS server's supervision: start, readiness, sweep and stop.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::infra::nats_manager {

inline constexpr vozira_shared::utils::Logger nats_log{"vozira_kelvo::infra::nats_manager"};

}  // namespace vozira_kelvo::infra::nats_manager
