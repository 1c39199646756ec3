#pragma once
// Greeks for option contracts, per market-data source: the greeks subscription state
// records who wants which options, and the prices they need are held at the price
// service, the options' under the source itself and their futures' under the source's
// underlying source (its key followed by ":underlying").
//
// Each source holds at the price service exactly the options of its own greeks set, and
// the futures those options are written on: a future goes only when no option left in the
// source's set maps to it (else the others' greeks would go on from a price that no longer
// moves). A subscription that fails at the price service is taken back whole, so a screen
// that asks again gets a new subscription rather than a set that is held but never priced.
//
// No clean-up of a window's prices finds an underlying source (its key has a part more
// than a panel's): this service drops the greeks sources of a closed window and releases
// their underlying sources itself.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"

#include "desktop/domain/marketdata_dm/market_data_source.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_greeks_dto.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/marketdata_services/market_data_surface_service.hpp"
#include "desktop/state/broker_state/greeks_work_queue_state.hpp"
#include "desktop/state/broker_state/iv_cache_state.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/market_data_greeks_sub_state.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"

namespace vozira_kelvo::services::marketdata_services {

using domain::marketdata_dm::MarketDataSourceId;

// The source whose key is the source's key followed by ":underlying" (the suffix goes on
// the panel id of a window source, the task id of a task source); the source unchanged
// when that part is missing.
MarketDataSourceId derive_underlying_source(MarketDataSourceId source);

// The futures contracts the options are written on, without repeats, in no particular
// order. An id without three parts, a product or contract not held, or a blank underlying
// product name gives none.
std::vector<std::string> derive_underlyings(const state::ContractMetadataState& contracts,
                                            const state::BrokerMetadataState& products,
                                            const std::vector<std::string>& option_ids);

// Usable price of a tick: the mid of a bid and an offer both above 0, else the last price,
// the bid or the offer, the first above 0; none when no price is above 0.
std::optional<double> usable_price(const state::MarketDataPrice& tick);

// What the greeks service reads and where it writes.
struct GreeksDeps {
    app::AppHandle& app;  // the event bus
    state::MarketDataGreeksSubState& greeks;
    const MarketDataPriceService& prices;
    const state::ContractMetadataState& contracts;
    const state::BrokerMetadataState& products;
    const state::MarketDataPriceCache& price_cache;
    state::IvCacheState& iv_cache;
    state::GreeksWorkQueueState& queue;
    const MarketDataSurfaceService& surfaces;  // told of each option whose greeks went out
    std::function<std::int64_t()> clock;       // epoch milliseconds
};

class MarketDataGreeksService {
public:
    explicit MarketDataGreeksService(GreeksDeps deps) : deps_(std::move(deps)) {}
    // The queue's workers run this service's jobs: they end before it goes.
    ~MarketDataGreeksService() { deps_.queue.request_stop(); }
    MarketDataGreeksService(const MarketDataGreeksService&) = delete;
    MarketDataGreeksService& operator=(const MarketDataGreeksService&) = delete;

    // The options the source did not hold are added, and their prices and their futures'
    // subscribed; when either subscription fails, both are taken back with the options.
    // The first subscription starts the greeks workers.
    boost::asio::awaitable<Done> subscribe_symbols(MarketDataSourceId source, std::vector<std::string> symbols) const;
    // The options the source held go, with their prices and the futures no option left maps to.
    boost::asio::awaitable<Done> unsubscribe_symbols(MarketDataSourceId source, std::vector<std::string> symbols) const;
    // Hidden: the source goes with all its options, as by an unsubscription. Visible:
    // nothing changes; the screen subscribes again.
    boost::asio::awaitable<Done> set_visibility(MarketDataSourceId source, bool visible) const;
    // The window's greeks sources dropped and their underlying sources released; the
    // options' prices go with the window's price sources.
    boost::asio::awaitable<Done> clear_window_sources(std::string label) const;

    // One option tick's greeks: the implied volatility from the option's and its future's
    // usable prices (the cached result while neither moved and the option's own surface
    // quote is fresh; the surface's value when the search fails), priced with Black-76 on
    // the future (rate and carry 0, Act/365F), cached, and emitted on "trade:md:greeks".
    // The contract id when an event went out; nothing when the tick leads to no greeks.
    std::optional<std::string> handle_price_tick(const state::GreeksWorkItem& item) const;

private:
    // The source lost `options`: their prices, and the futures that its remaining options
    // do not map to.
    boost::asio::awaitable<Done> release_lost(MarketDataSourceId source, std::vector<std::string> options) const;
    // The option's metadata, built and cached on its first tick; nothing for a contract
    // that is no option with a future and an expiry.
    std::optional<state::CachedOptionMeta> option_meta(const std::string& contract_id) const;
    // The event's volatility and greeks from a new search (else the surface) and pricing run,
    // cached; false when no volatility is found or pricing fails.
    bool compute(const state::CachedOptionMeta& meta, std::int64_t now, dtos::marketdata_dtos::MarketDataGreeks& event) const;

    GreeksDeps deps_;
};

}  // namespace vozira_kelvo::services::marketdata_services
