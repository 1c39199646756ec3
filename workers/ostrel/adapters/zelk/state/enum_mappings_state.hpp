#pragma once
// The worker's one copy of the Zelk back-end's enumeration mappings: empty at start,
// replaced whole by every successful fetch (login, re-authentication, a request that found
// it empty), never emptied again.

#include <optional>

#include "shared/nats/nats_payload/enum_mappings.hpp"

namespace ostrel::adapters::zelk::state {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;

void set_enum_mappings(EnumMappings mappings);

// A copy of the stored mappings; nothing before the first store.
std::optional<EnumMappings> get_enum_mappings();

}  // namespace ostrel::adapters::zelk::state
