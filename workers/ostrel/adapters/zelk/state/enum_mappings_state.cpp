#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"

#include <mutex>
#include <shared_mutex>

namespace ostrel::adapters::zelk::state {

namespace {

struct EnumMappingsState {
    std::shared_mutex lock;
    std::optional<EnumMappings> mappings;
};

EnumMappingsState& enum_mappings_state() {
    static EnumMappingsState state;
    return state;
}

}  // namespace

void set_enum_mappings(EnumMappings mappings) {
    auto& state = enum_mappings_state();
    std::unique_lock lock(state.lock);
    state.mappings = std::move(mappings);
}

std::optional<EnumMappings> get_enum_mappings() {
    auto& state = enum_mappings_state();
    std::shared_lock lock(state.lock);
    return state.mappings;
}

}  // namespace ostrel::adapters::zelk::state
