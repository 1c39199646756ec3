#include "desktop/state/broker_state/strategy_contract_state.hpp"

#include <limits>

namespace vozira_kelvo::state {

std::optional<StrategyContractList> StrategyContractState::snapshot() const {
    std::lock_guard guard(lock_);
    return cached_;
}

std::optional<StrategyContractState::LoadGuard> StrategyContractState::begin_load() {
    std::lock_guard guard(lock_);
    if (in_flight_) return std::nullopt;
    in_flight_ = true;
    return std::optional<LoadGuard>(std::in_place, *this);
}

void StrategyContractState::wait_for_inflight_load() const {
    std::unique_lock guard(lock_);
    load_ended_.wait(guard, [this] { return !in_flight_; });
}

std::uint64_t StrategyContractState::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

std::optional<StrategyContractList> StrategyContractState::replace_if_generation(std::uint64_t generation,
                                                                                 StrategyContractList list) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return std::nullopt;
    cached_ = std::move(list);
    return cached_;
}

void StrategyContractState::invalidate() {
    std::lock_guard guard(lock_);
    if (generation_ != std::numeric_limits<std::uint64_t>::max()) ++generation_;
    cached_.reset();
}

void StrategyContractState::end_load() {
    {
        std::lock_guard guard(lock_);
        in_flight_ = false;
    }
    load_ended_.notify_all();
}

}  // namespace vozira_kelvo::state
