#pragma once
// The worker's one copy of the Zelk back-end's enumeration mappings: empty at start,
// replaced whole by every successful fetch (login, re-authentication, a request that found
// it empty), never emptied again. Each store also indexes them once for the code look-ups
// of orders, fills and positions.

#include <memory>
#include <optional>

#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

namespace ostrel::adapters::zelk::state {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;

void set_enum_mappings(EnumMappings mappings);

// A copy of the stored mappings; nothing before the first store.
std::optional<EnumMappings> get_enum_mappings();

// The stored mappings' index (an empty one, where every look-up misses, before the first
// store); it stays valid while held, whatever a later store replaces.
std::shared_ptr<const ZelkEnumCodes> get_enum_codes();

}  // namespace ostrel::adapters::zelk::state
