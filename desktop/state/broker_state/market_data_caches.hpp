#pragma once
// What the desktop keeps of the market data it fans out: the last price and the largest
// price scale per contract (MarketDataPriceCache), one depth book per contract held for
// depth (MarketDataDomBookState), and the pending keys of throttled batch events
// (MarketDataEmitQueueState). Each owns its readers-writer lock, held for one operation
// only and never while an event is emitted; the price cache's alone may take the
// metadata's read lock inside it (see TickSizeSource), and nothing takes them the other
// way round.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice;
using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;

// What one stored tick left of its contract's scale in the price cache.
struct PriceCacheUpdate {
    std::optional<std::uint8_t> price_decimals;  // the scale held for the contract now
    bool decimals_changed = false;               // a scale is held and it is new or larger
};

// Where the price cache finds the tick size that a contract's prices snap to. The cache
// asks once per contract and keeps the answer while the version stays the same.
class TickSizeSource {
public:
    // Moves on whenever an answer of tick_size_of may have changed.
    virtual std::uint64_t tick_sizes_version() const = 0;
    virtual std::optional<double> tick_size_of(std::string_view contract_id) const = 0;

protected:
    ~TickSizeSource() = default;
};

// A source that knows no tick size: prices are stored as they come.
const TickSizeSource& no_tick_sizes();

// Per contract id (verbatim) the last price and the largest scale ever seen, until clear.
class MarketDataPriceCache {
public:
    // Normalises the record in place (its prices snapped to the contract's tick size from
    // `tick_sizes`, its trading day in the form YYYY-MM-DD, or absent when unreadable),
    // stores a copy under its contract id and merges the scale: a scale never shrinks, and a
    // tick without one keeps the one held. The caller keeps the record as stored, to emit it.
    PriceCacheUpdate update(MarketDataPrice& price, std::optional<std::uint8_t> price_decimals,
                            const TickSizeSource& tick_sizes = no_tick_sizes());
    std::optional<MarketDataPrice> get(const std::string& contract_id) const;
    // The contracts whose scale is known.
    std::map<std::string, std::uint8_t> price_decimals_snapshot() const;
    void clear();

private:
    // The small members first, next to the key: a tick reads them on the cache lines its
    // lookup has just fetched.
    struct Entry {
        // The contract's tick size as its source gave it at this version (none before the
        // contract's first tick).
        std::optional<std::uint64_t> tick_sizes_version;
        std::optional<double> tick_size;
        std::optional<std::uint8_t> price_decimals;
        MarketDataPrice price;
    };
    static void snap(Entry& entry, MarketDataPrice& price, const TickSizeSource& tick_sizes);

    mutable std::shared_mutex mutex_;
    // Entries held in one array, found through a small index of hash bits: a tick's lookup
    // touches its entry and the key's text, not a chain of nodes.
    boost::unordered_flat_map<std::string, Entry> entries_;
};

// One book per contract id (verbatim): the volume at each price on either side, prices
// compared exactly, never a level of volume 0.
class MarketDataDomBookState {
public:
    // Applies a depth tick to its contract's book, made empty first when the tick is a full
    // picture (`last_incremental_price_id` 0) and created when there is none; volume 0
    // removes a price. The tick's latency marks and ids become the book's. The whole book
    // comes back as the record to emit: bids from the highest price, offers from the lowest.
    MarketDataDomPrice apply(MarketDataDomPrice tick);
    // The contract's book as `apply` gives it, or nothing when it has none.
    std::optional<MarketDataDomPrice> snapshot(const std::string& contract_id) const;
    // Drops those contracts' books; ids without one are ignored.
    void remove_contracts(const std::vector<std::string>& contract_ids);
    void clear();

private:
    struct Book {
        vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps latency;
        std::map<double, std::uint64_t, std::greater<>> bids;  // best (highest) first
        std::map<double, std::uint64_t> offers;                 // best (lowest) first
        std::uint64_t last_incremental_price_id = 0;
        std::uint64_t incremental_price_id = 0;
    };
    static MarketDataDomPrice record_of(std::string contract_id, const Book& book);

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, Book> books_;
};

// What an enqueue asks of its caller.
struct EnqueueOutcome {
    bool schedule_flush = false;  // start the one delayed flush of the channel
    bool flush_now = false;       // the threshold is reached: flush at once
    std::size_t pending = 0;      // distinct keys pending after the enqueue

    friend bool operator==(const EnqueueOutcome&, const EnqueueOutcome&) = default;
};

// The keys of changed things waiting for one batch event, each key once, so a burst of
// changes costs one delayed flush, or an immediate one once `threshold` keys wait. Its
// keys are the option contract ids whose volatility points changed (the flush reads each
// one's cached result by id).
//
// At most one delayed flush is scheduled at a time, also across immediate flushes: an
// immediate flush leaves the scheduled one to run, which takes what came since. Were the
// flag cleared by an immediate flush, every one of them would let the next key schedule
// one more delayed flush beside the one still waiting, and a flood would bring more
// events than one per delay and one per threshold of keys.
class MarketDataEmitQueueState {
public:
    // `flush_now` once `threshold` keys wait (the scheduled flush, if any, stays scheduled);
    // else `schedule_flush` when no delayed flush is scheduled (it is from now on).
    EnqueueOutcome enqueue(std::string key, std::size_t threshold);
    // Every pending key, in no particular order, for an immediate flush: the queue is left
    // empty and a scheduled flush stays scheduled.
    std::vector<std::string> take_pending();
    // The same for the delayed flush: the queue is left empty and unscheduled.
    std::vector<std::string> take_all();
    void clear();

private:
    std::mutex mutex_;
    std::unordered_set<std::string> keys_;
    bool flush_scheduled_ = false;  // a delayed flush was asked for and has not taken the keys
    std::vector<std::string> take(bool unschedule);
};

}  // namespace vozira_kelvo::state
