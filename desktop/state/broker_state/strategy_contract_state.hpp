#pragma once
// The strategy contracts of the signed-in trader as last fetched. One load fetches at a
// time (its guard marks it in flight; later loads wait for it and then read the cache), and
// a generation counter, advanced by every invalidation, keeps a list fetched before an
// invalidation from being stored after it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

class StrategyContractState {
public:
    // Ends the in-flight mark when dropped and wakes every waiter.
    class LoadGuard {
    public:
        explicit LoadGuard(StrategyContractState& owner) : owner_(&owner) {}
        LoadGuard(LoadGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        LoadGuard& operator=(LoadGuard&&) = delete;
        ~LoadGuard() {
            if (owner_) owner_->end_load();
        }

    private:
        StrategyContractState* owner_;
    };

    // The cached list, or none while nothing is loaded.
    std::optional<StrategyContractList> snapshot() const;
    // A guard when no load is in flight (the caller's load now is), else none.
    std::optional<LoadGuard> begin_load();
    // Returns once no load is in flight; blocks the calling thread until then.
    void wait_for_inflight_load() const;
    std::uint64_t generation() const;
    // Stores `list` when the generation is still `generation` and returns the cache; else
    // drops it and returns none.
    std::optional<StrategyContractList> replace_if_generation(std::uint64_t generation, StrategyContractList list);
    // The next generation (it stops at its largest value); nothing is loaded any more.
    void invalidate();

private:
    void end_load();

    mutable std::mutex lock_;
    mutable std::condition_variable load_ended_;
    std::optional<StrategyContractList> cached_;
    bool in_flight_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace vozira_kelvo::state
