#pragma once
// The signed-in trader's strategy contracts as the Zelk worker last listed them, patched by
// every acknowledged create, update and delete. A list is fresh for 30 seconds; one load
// fetches at a time (its guard marks it in flight, other loads await its end and read the
// cache), and a generation counter, advanced by every write, keeps a list fetched before a
// change or a logout from being stored after it, and a change answered after another write
// from being patched into a cache it was not asked against (another trader's, after a
// logout and a new sign-in).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::StrategyContract;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

// The contract's name and date, each trimmed of white space, joined by a backslash
// ('SP1\202512'): the strategy contract key without its "STRATEGY" segment.
std::string strategy_contract_cache_key(std::string_view contract_name, std::string_view contract_date);

// What the cache hands out, by copy: no contracts, no group and not fresh when nothing is cached.
struct StrategyContractSnapshot {
    std::vector<StrategyContract> contracts;
    std::optional<std::string> st_group;
    bool is_fresh = false;

    friend bool operator==(const StrategyContractSnapshot&, const StrategyContractSnapshot&) = default;
    StrategyContractList list() && { return {std::move(contracts), std::move(st_group)}; }
};

// The cached list: no two contracts share a cache key, and `index` maps each contract's key
// to its position.
struct StrategyContractCache {
    std::vector<StrategyContract> contracts;
    std::optional<std::string> st_group;
    std::chrono::steady_clock::time_point loaded_at;  // moved on by local changes while fresh
    std::unordered_map<std::string, std::size_t> index;
};

// Set once, when the load in flight ends; any number of tasks await it.
class StrategyContractLoadSignal;

class StrategyContractState;

// Held by the one list load in flight; ends the load when released, on every path out of it.
class StrategyContractLoadGuard {
public:
    explicit StrategyContractLoadGuard(StrategyContractState& owner) : owner_(&owner) {}
    StrategyContractLoadGuard(StrategyContractLoadGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    StrategyContractLoadGuard& operator=(StrategyContractLoadGuard&&) = delete;
    ~StrategyContractLoadGuard();

private:
    StrategyContractState* owner_;
};

class StrategyContractState {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds fresh_for{30};

    // `now` is the monotonic clock freshness is measured on.
    explicit StrategyContractState(Clock now = [] { return std::chrono::steady_clock::now(); });

    StrategyContractSnapshot snapshot() const;
    std::uint64_t generation() const;

    // A guard when no load is in flight (the caller's load now is), else none.
    std::optional<StrategyContractLoadGuard> begin_load();
    // Completes once no load is in flight any more; no time limit of its own.
    boost::asio::awaitable<void> wait_for_inflight_load() const;

    // Stores `list` (one entry per cache key: the last contract of a key at the first one's
    // place) when the generation is still `expected`, and returns the new cache; otherwise
    // drops the list and returns none.
    std::optional<StrategyContractSnapshot> replace_if_generation(std::uint64_t expected, StrategyContractList list);
    // Nothing is cached any more, and a load in flight stores nothing.
    void invalidate();

    // The patches of acknowledged changes, each given the generation read before its request
    // went out. When another write came in between (a logout's invalidate, a list stored,
    // another change), what the cache holds now may not be what the change was asked
    // against, so instead of the patch the cache goes and the next list loads it again.
    //
    // Into a cache that exists: in place of the contract of the same key, else at the end.
    void upsert(StrategyContract contract, std::uint64_t asked_at);
    // The contract of the original name and date makes way for `contract`: in its place when
    // name and date are kept, else `contract` goes in as by upsert.
    void replace_contract(std::string_view original_name, std::string_view original_date, StrategyContract contract,
                          std::uint64_t asked_at);
    // Each key a cache key or a strategy contract key ('STRATEGY\NAME\DATE'); an empty list
    // changes nothing, not even the generation.
    void remove_keys(const std::vector<std::string>& keys, std::uint64_t asked_at);

private:
    friend class StrategyContractLoadGuard;

    bool fresh(const StrategyContractCache& cache) const;
    StrategyContractSnapshot snapshot_of(const StrategyContractCache& cache) const;
    // A write: the generation advanced under the write lock, then `change` on the cache if
    // there is one, which keeps a fresh cache fresh; the cache dropped instead when the
    // generation was no longer `asked_at`.
    template <class Change>
    void patch(std::uint64_t asked_at, Change&& change);
    void end_load();

    const Clock now_;
    mutable std::shared_mutex lock_;  // guards cache_ and generation_
    std::optional<StrategyContractCache> cache_;
    std::uint64_t generation_ = 0;
    mutable std::mutex inflight_lock_;  // never held with lock_
    std::shared_ptr<StrategyContractLoadSignal> inflight_;
};

}  // namespace vozira_kelvo::state
