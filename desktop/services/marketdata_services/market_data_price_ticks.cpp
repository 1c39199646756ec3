/*
 * Takes a price tick through its stages in a fixed order: stamp, trading day, cache, greeks queue,
 * events. One record is changed in place along the way, so each stage sees what the earlier ones
 * did, and the move into the price event comes last. The object also serves the cache as its
 * source of tick sizes.
 */
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"

#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::marketdata_services {

using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;

namespace {

constexpr vozira_shared::utils::Logger price_log{"vozira_kelvo::services::marketdata_services::price_ticks"};

// Turns 0 and negative sizes into none, so that tick_size_of falls through to the product's size.
std::optional<double> positive(std::optional<double> tick_size) {
    return tick_size && *tick_size > 0 ? tick_size : std::nullopt;
}

}  // namespace

void UnreadableTradingDays::note(const std::string& contract_id, const std::string& trading_day) {
    {
        std::lock_guard lock(mutex_);
        ++count_;
        // The call is already counted above; at 1024 remembered pairs the set stops growing and
        // nothing more is logged. The warning itself is written after the lock is released.
        if (logged_.size() >= logged_limit || !logged_.insert(contract_id + '\n' + trading_day).second) return;
    }
    price_log.warn("[MD] unreadable trading_day dropped from price ticks",
                   {{"contract_id", contract_id}, {"trading_day", trading_day}});
}

std::uint64_t UnreadableTradingDays::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::optional<double> MarketDataPriceTicks::tick_size_of(std::string_view contract_id) const {
    const auto exchange_end = contract_id.find('\\');
    if (exchange_end == std::string_view::npos) return std::nullopt;
    const auto product_end = contract_id.find('\\', exchange_end + 1);
    if (product_end == std::string_view::npos) return std::nullopt;
    // In "EX\AB\2506" there is no third backslash; the length below then exceeds the text and
    // substr stops at its end, giving the key "EX\AB" and the date "2506".
    const auto date_end = contract_id.find('\\', product_end + 1);
    const std::string product_key(contract_id.substr(0, product_end));
    const std::string contract_date(contract_id.substr(product_end + 1, date_end - (product_end + 1)));
    if (auto own = positive(contracts_.tick_size(product_key, contract_date))) return own;
    return positive(products_.tick_size(product_key));
}

std::uint64_t MarketDataPriceTicks::tick_sizes_version() const {
    // Both only rise, so their sum moves whenever either does.
    return contracts_.version() + products_.version();
}

void MarketDataPriceTicks::handle(app::AppHandle& app, MarketDataPriceEnvelope&& envelope) {
    MarketDataPrice& price = envelope.price;
    price.latency.backend_received_ms = vozira_shared::utils::now_millis();
    if (price.trading_day && !vozira_shared::utils::is_yyyy_mm_dd(*price.trading_day)) {
        auto day = vozira_shared::utils::read_date_only(*price.trading_day);
        // Blank text passes without a note, other unreadable text is counted, and in both cases
        // the day is removed.
        if (!day && !vozira_shared::utils::trim_white_space(*price.trading_day).empty())
            unreadable_days_.note(price.contract_id, *price.trading_day);
        price.trading_day = std::move(day);
    }
    const auto scale = cache_.update(price, envelope.price_decimals, *this);
    // The update above has normalised the record, so the queue and the windows get the cached
    // prices. The queue is fed before the move below gives the record away.
    if (greeks_ && greeks_->subscribers.is_subscribed(price.contract_id)) greeks_->queue.enqueue(price);
    if (scale.decimals_changed)
        outbound_events::EmitMarketDataPriceManager::emit_price_metadata(app, {price.contract_id, *scale.price_decimals});
    outbound_events::EmitMarketDataPriceManager::emit_price(app, std::move(price));
}

void handle_market_data_price_tick(app::AppHandle& app, MarketDataPriceEnvelope&& envelope) {
    app.state().get<MarketDataPriceTicks>().handle(app, std::move(envelope));
}

}  // namespace vozira_kelvo::services::marketdata_services
