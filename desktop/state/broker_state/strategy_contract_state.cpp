/*
 * Caches one list of strategy contracts, with an index from trimmed name and date to list
 * position. Every load stored, change or invalidation advances a generation under the cache lock,
 * and work begun at an earlier generation is either refused (a load) or makes the cache be dropped
 * (a change). Separately, under a lock of its own, one load at a time holds the in-flight slot
 * through a guard; when the guard goes, the slot is emptied and the coroutines waiting on the load
 * are woken. The two locks are never held together.
 */
#include "desktop/state/broker_state/strategy_contract_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

namespace asio = boost::asio;
using vozira_shared::utils::trim_white_space;

// The end of one load, signalled once to any number of waiting coroutines. Setting the flag and
// taking the waiter list happen under one lock, so a waiter either sees the flag or is in the list
// that gets woken. The sends come after the lock is released.
class StrategyContractLoadSignal {
public:
    void set() {
        std::vector<std::shared_ptr<Waiter>> waiting;
        {
            std::lock_guard guard(lock_);
            done_ = true;
            waiting.swap(waiters_);
        }
        for (const auto& waiter : waiting) waiter->try_send(boost::system::error_code{});
    }

    // A waiter that comes after the end returns at once; its own channel, filled before
    // its receive starts or after, never misses the end.
    asio::awaitable<void> wait() {
        const auto executor = co_await asio::this_coro::executor;
        // Room for one message lets the send succeed when no receive is pending yet; without it
        // that wake-up would be lost. The list shares ownership, so the channel outlives a waiter
        // destroyed early.
        auto waiter = std::make_shared<Waiter>(executor, 1);
        {
            std::lock_guard guard(lock_);
            if (done_) co_return;
            waiters_.push_back(waiter);
        }
        // A receive error comes back as a value, which is discarded, instead of being thrown.
        const auto ended = asio::as_tuple(asio::use_awaitable);
        co_await waiter->async_receive(ended);
    }

private:
    using Waiter = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    std::mutex lock_;
    bool done_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

namespace {

void advance(std::uint64_t& generation) {
    if (generation != std::numeric_limits<std::uint64_t>::max()) ++generation;
}

std::string key_of(const StrategyContract& contract) {
    return strategy_contract_cache_key(contract.contract_name, contract.contract_date);
}

// Needed after an erase, which shifts every later position: with A, B, C held, removing A moves B
// to 0 and C to 1.
void rebuild_index(StrategyContractCache& cache) {
    cache.index.clear();
    for (std::size_t i = 0; i < cache.contracts.size(); ++i) cache.index.emplace(key_of(cache.contracts[i]), i);
}

// In place of the contract of the same key, else appended.
void upsert_cache_contract(StrategyContractCache& cache, StrategyContract contract) {
    auto key = key_of(contract);
    if (auto found = cache.index.find(key); found != cache.index.end()) {
        cache.contracts[found->second] = std::move(contract);
        return;
    }
    // The size before the append is the new contract's position.
    cache.index.emplace(std::move(key), cache.contracts.size());
    cache.contracts.push_back(std::move(contract));
}

void erase_key(StrategyContractCache& cache, const std::string& key) {
    const auto found = cache.index.find(key);
    if (found == cache.index.end()) return;
    cache.contracts.erase(cache.contracts.begin() + static_cast<std::ptrdiff_t>(found->second));
    rebuild_index(cache);
}

// The cache key a delete names: 'STRATEGY\NAME\DATE' (any case of "STRATEGY", name and date
// not empty, later segments ignored) names NAME\DATE; any other text names itself, trimmed.
std::string removal_key(std::string_view key) {
    const auto trimmed = trim_white_space(key);
    const auto first_end = trimmed.find('\\');
    if (first_end != std::string_view::npos &&
        vozira_shared::utils::equals_ignoring_ascii_case(trimmed.substr(0, first_end), "strategy")) {
        const auto rest = trimmed.substr(first_end + 1);
        const auto name_end = rest.find('\\');
        // Two segments alone, as in 'STRATEGY\X', are not the long form and fall through to name
        // themselves. 'strategy\AB\D1\more' gives AB\D1.
        if (name_end != std::string_view::npos) {
            const auto name = rest.substr(0, name_end);
            const auto after_name = rest.substr(name_end + 1);
            const auto date = after_name.substr(0, after_name.find('\\'));
            if (!name.empty() && !date.empty()) return strategy_contract_cache_key(name, date);
        }
    }
    return std::string(trimmed);
}

}  // namespace

std::string strategy_contract_cache_key(std::string_view contract_name, std::string_view contract_date) {
    std::string key(trim_white_space(contract_name));
    key += '\\';
    key += trim_white_space(contract_date);
    return key;
}

StrategyContractLoadGuard::~StrategyContractLoadGuard() {
    // Runs on every way out of the load, exceptions included, so a failed load also frees the slot
    // and wakes its waiters.
    if (owner_) owner_->end_load();
}

StrategyContractState::StrategyContractState(Clock now) : now_(std::move(now)) {}

bool StrategyContractState::fresh(const StrategyContractCache& cache) const {
    // A cache exactly `fresh_for` old is already stale. The caller holds the cache lock.
    return now_() - cache.loaded_at < fresh_for;
}

StrategyContractSnapshot StrategyContractState::snapshot_of(const StrategyContractCache& cache) const {
    return {cache.contracts, cache.st_group, fresh(cache)};
}

StrategyContractSnapshot StrategyContractState::snapshot() const {
    std::shared_lock guard(lock_);
    if (!cache_) return {};
    return snapshot_of(*cache_);
}

std::uint64_t StrategyContractState::generation() const {
    std::shared_lock guard(lock_);
    return generation_;
}

std::optional<StrategyContractLoadGuard> StrategyContractState::begin_load() {
    std::lock_guard guard(inflight_lock_);
    if (inflight_) return std::nullopt;
    inflight_ = std::make_shared<StrategyContractLoadSignal>();
    return std::optional<StrategyContractLoadGuard>(std::in_place, *this);
}

void StrategyContractState::end_load() {
    std::shared_ptr<StrategyContractLoadSignal> ended;
    {
        std::lock_guard guard(inflight_lock_);
        // The slot is emptied before the waiters are woken, so one of them can begin the next load
        // at once.
        ended = std::exchange(inflight_, nullptr);
    }
    if (ended) ended->set();
}

asio::awaitable<void> StrategyContractState::wait_for_inflight_load() const {
    std::shared_ptr<StrategyContractLoadSignal> inflight;
    {
        std::lock_guard guard(inflight_lock_);
        // The copied pointer keeps the signal alive after the slot is emptied, and lets the lock
        // go before the coroutine suspends.
        inflight = inflight_;
    }
    if (inflight) co_await inflight->wait();
}

std::optional<StrategyContractSnapshot> StrategyContractState::replace_if_generation(std::uint64_t expected,
                                                                                     StrategyContractList list) {
    std::unique_lock guard(lock_);
    if (generation_ != expected) return std::nullopt;
    // Storing advances too: of two loads that both expect 7, the first stores and makes it 8, and
    // the second gets nothing.
    advance(generation_);
    StrategyContractCache loaded{{}, std::move(list.st_group), now_(), {}};
    // Going through the upsert builds the index and folds duplicates: the later contract takes the
    // earlier one's place.
    for (auto& contract : list.contracts) upsert_cache_contract(loaded, std::move(contract));
    cache_ = std::move(loaded);
    return snapshot_of(*cache_);
}

void StrategyContractState::invalidate() {
    std::unique_lock guard(lock_);
    // Advanced even with no cache held, so that a load already under way cannot store its list
    // afterwards.
    advance(generation_);
    cache_.reset();
}

// Applies one change to the cached list, provided nothing else moved the generation since
// `asked_at`. With two changes both asked at 5, the first is applied and makes it 6; the second
// finds 6, and since the cache may not reflect the order in which they took effect, it is dropped.
template <class Change>
void StrategyContractState::patch(std::uint64_t asked_at, Change&& change) {
    std::unique_lock guard(lock_);
    // Compared before advancing, which would make the two differ.
    const bool overtaken = generation_ != asked_at;
    advance(generation_);
    if (!cache_) return;
    if (overtaken) {
        cache_.reset();
        return;
    }
    const bool was_fresh = fresh(*cache_);
    change(*cache_);
    // A stale cache stays stale, so that the next list loads it again.
    if (was_fresh) cache_->loaded_at = now_();
}

void StrategyContractState::upsert(StrategyContract contract, std::uint64_t asked_at) {
    patch(asked_at, [&](StrategyContractCache& cache) { upsert_cache_contract(cache, std::move(contract)); });
}

void StrategyContractState::replace_contract(std::string_view original_name, std::string_view original_date,
                                             StrategyContract contract, std::uint64_t asked_at) {
    patch(asked_at, [&](StrategyContractCache& cache) {
        // A contract that keeps its name and date keeps its place; a renamed one goes last.
        const auto original = strategy_contract_cache_key(original_name, original_date);
        // The old key has to go first, or a renamed contract would be listed under both names.
        if (original != key_of(contract)) erase_key(cache, original);
        upsert_cache_contract(cache, std::move(contract));
    });
}

void StrategyContractState::remove_keys(const std::vector<std::string>& keys, std::uint64_t asked_at) {
    if (keys.empty()) return;
    // All keys go in one patch: a patch per key would advance the generation, and the second would
    // count as overtaken and drop the cache.
    patch(asked_at, [&](StrategyContractCache& cache) {
        for (const auto& key : keys) erase_key(cache, removal_key(key));
    });
}

}  // namespace vozira_kelvo::state
