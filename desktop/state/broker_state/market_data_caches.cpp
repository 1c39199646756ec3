#include "desktop/state/broker_state/market_data_caches.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

#include "shared/utils/date.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::MarketDataDomLevel;

namespace {

// Asks for every cache line of `object` to be fetched for writing, and goes on at once. An
// entry spans several lines, each likely to miss among thousands of contracts: fetched
// together while the prices snap, they are at hand when the record is copied in, instead of
// missing one after another.
template <class T>
void prefetch_for_writing(const T& object) {
    constexpr std::uintptr_t line = 64;
    const auto begin = reinterpret_cast<std::uintptr_t>(&object);
    for (auto at = begin & ~(line - 1); at < begin + sizeof(T); at += line)
        __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
}

struct NoTickSizes final : TickSizeSource {
    std::uint64_t tick_sizes_version() const override { return 0; }
    std::optional<double> tick_size_of(std::string_view) const override { return std::nullopt; }
};

}  // namespace

const TickSizeSource& no_tick_sizes() {
    static const NoTickSizes none;
    return none;
}

// The tick size is looked up again only when the source's version moved since the entry
// kept it: a price tick then costs one lookup, its contract's entry. The version is read
// before the lookup, so a change that lands meanwhile is looked up on the next tick.
void MarketDataPriceCache::snap(Entry& entry, MarketDataPrice& price, const TickSizeSource& tick_sizes) {
    const auto version = tick_sizes.tick_sizes_version();
    if (entry.tick_sizes_version != version) {
        entry.tick_size = tick_sizes.tick_size_of(price.contract_id);
        entry.tick_sizes_version = version;
    }
    if (entry.tick_size) price.normalize_price_fields_to_tick_size(*entry.tick_size);
}

PriceCacheUpdate MarketDataPriceCache::update(MarketDataPrice& price, std::optional<std::uint8_t> price_decimals,
                                              const TickSizeSource& tick_sizes) {
    if (price.trading_day && !vozira_shared::utils::is_yyyy_mm_dd(*price.trading_day))
        price.trading_day = vozira_shared::utils::read_date_only(*price.trading_day);
    std::unique_lock lock(mutex_);
    auto& entry = entries_[price.contract_id];
    prefetch_for_writing(entry);
    snap(entry, price, tick_sizes);
    // Assigned over the last record, whose texts' room the new one reuses.
    entry.price = price;
    const auto held = entry.price_decimals;
    if (price_decimals && (!held || *price_decimals > *held)) entry.price_decimals = price_decimals;
    return {entry.price_decimals, entry.price_decimals != held};
}

std::optional<MarketDataPrice> MarketDataPriceCache::get(const std::string& contract_id) const {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(contract_id);
    if (found == entries_.end()) return std::nullopt;
    return found->second.price;
}

std::map<std::string, std::uint8_t> MarketDataPriceCache::price_decimals_snapshot() const {
    std::map<std::string, std::uint8_t> scales;
    std::shared_lock lock(mutex_);
    for (const auto& [contract_id, entry] : entries_)
        if (entry.price_decimals) scales.emplace(contract_id, *entry.price_decimals);
    return scales;
}

void MarketDataPriceCache::clear() {
    std::unique_lock lock(mutex_);
    entries_.clear();
}

namespace {

// A side's changes in order: volume 0 removes the price, any other sets it.
template <class Side>
void apply_levels(Side& side, const std::vector<MarketDataDomLevel>& levels) {
    for (const auto& level : levels) {
        if (level.v == 0) side.erase(level.p);
        else side.insert_or_assign(level.p, level.v);
    }
}

template <class Side>
std::vector<MarketDataDomLevel> levels_of(const Side& side) {
    std::vector<MarketDataDomLevel> levels;
    levels.reserve(side.size());
    for (const auto& [price, volume] : side) levels.push_back({volume, price});
    return levels;
}

}  // namespace

MarketDataDomPrice MarketDataDomBookState::record_of(std::string contract_id, const Book& book) {
    return {std::move(contract_id), book.latency,          levels_of(book.bids),
            levels_of(book.offers), book.last_incremental_price_id, book.incremental_price_id};
}

MarketDataDomPrice MarketDataDomBookState::apply(MarketDataDomPrice tick) {
    std::unique_lock lock(mutex_);
    auto& book = books_[tick.contract_id];
    if (tick.last_incremental_price_id == 0) {
        book.bids.clear();
        book.offers.clear();
    }
    apply_levels(book.bids, tick.bid_dom);
    apply_levels(book.offers, tick.offer_dom);
    book.latency = tick.latency;
    book.last_incremental_price_id = tick.last_incremental_price_id;
    book.incremental_price_id = tick.incremental_price_id;
    return record_of(std::move(tick.contract_id), book);
}

std::optional<MarketDataDomPrice> MarketDataDomBookState::snapshot(const std::string& contract_id) const {
    std::shared_lock lock(mutex_);
    auto found = books_.find(contract_id);
    if (found == books_.end()) return std::nullopt;
    return record_of(contract_id, found->second);
}

void MarketDataDomBookState::remove_contracts(const std::vector<std::string>& contract_ids) {
    if (contract_ids.empty()) return;
    std::unique_lock lock(mutex_);
    for (const auto& contract_id : contract_ids) books_.erase(contract_id);
}

void MarketDataDomBookState::clear() {
    std::unique_lock lock(mutex_);
    books_.clear();
}

EnqueueOutcome MarketDataEmitQueueState::enqueue(std::string key, std::size_t threshold) {
    std::lock_guard lock(mutex_);
    keys_.insert(std::move(key));
    EnqueueOutcome outcome{.pending = keys_.size()};
    if (outcome.pending >= threshold) {
        outcome.flush_now = true;
    } else if (!flush_scheduled_) {
        flush_scheduled_ = true;
        outcome.schedule_flush = true;
    }
    return outcome;
}

std::vector<std::string> MarketDataEmitQueueState::take_pending() { return take(false); }

std::vector<std::string> MarketDataEmitQueueState::take_all() { return take(true); }

std::vector<std::string> MarketDataEmitQueueState::take(bool unschedule) {
    std::unordered_set<std::string> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(keys_);
        if (unschedule) flush_scheduled_ = false;
    }
    std::vector<std::string> keys;
    keys.reserve(taken.size());
    while (!taken.empty()) keys.push_back(std::move(taken.extract(taken.begin()).value()));
    return keys;
}

void MarketDataEmitQueueState::clear() {
    std::lock_guard lock(mutex_);
    keys_.clear();
    flush_scheduled_ = false;
}

}  // namespace vozira_kelvo::state
