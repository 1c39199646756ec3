/*
 * Holds the enumeration mappings and their index behind one reader-writer lock. A store replaces
 * both under the exclusive lock, so no reader meets a half-written value.
 */
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"

#include <mutex>
#include <shared_mutex>

namespace ostrel::adapters::zelk::state {

namespace {

struct EnumMappingsState {
    std::shared_mutex lock;
    std::optional<EnumMappings> mappings;
    // Starts as an empty index, not a null pointer, so callers can use it before the first store.
    std::shared_ptr<const ZelkEnumCodes> codes = std::make_shared<const ZelkEnumCodes>();
};

EnumMappingsState& enum_mappings_state() {
    static EnumMappingsState state;
    return state;
}

}  // namespace

void set_enum_mappings(EnumMappings mappings) {
    // Must precede the move of the mappings below.
    auto codes = std::make_shared<const ZelkEnumCodes>(mappings);  // indexed before the lock
    auto& state = enum_mappings_state();
    std::unique_lock lock(state.lock);
    state.mappings = std::move(mappings);
    state.codes.swap(codes);  // the previous index is released after the lock, with `codes`
}

std::optional<EnumMappings> get_enum_mappings() {
    auto& state = enum_mappings_state();
    // The copy is made under the shared lock.
    std::shared_lock lock(state.lock);
    return state.mappings;
}

std::shared_ptr<const ZelkEnumCodes> get_enum_codes() {
    auto& state = enum_mappings_state();
    std::shared_lock lock(state.lock);
    return state.codes;
}

}  // namespace ostrel::adapters::zelk::state
