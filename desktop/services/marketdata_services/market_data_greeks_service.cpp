#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "desktop/domain/metadata_dm/option_rules.hpp"
#include "desktop/services/window_services/window_log.hpp"

namespace vozira_kelvo::services::marketdata_services {

namespace asio = boost::asio;
namespace mdm = domain::metadata_dm;

namespace {

constexpr std::string_view underlying_suffix = ":underlying";

}  // namespace

MarketDataSourceId derive_underlying_source(MarketDataSourceId source) {
    auto& last = source.kind == domain::marketdata_dm::MarketDataSourceType::window ? source.sub_id : source.primary_id;
    if (last) last->append(underlying_suffix);
    return source;
}

std::vector<std::string> derive_underlyings(const state::ContractMetadataState& contracts,
                                            const state::BrokerMetadataState& products,
                                            const std::vector<std::string>& option_ids) {
    std::unordered_set<std::string> underlyings;
    for (const auto& id : option_ids) {
        auto parts = mdm::split_contract_id(id);
        if (!parts) continue;
        const auto product_key = parts->exchange + "\\" + parts->product;
        auto product = products.get_product(product_key);
        if (!product) continue;
        auto contract = contracts.find_contract(product_key, parts->contract_date);
        if (!contract) continue;
        if (auto underlying = mdm::resolve_underlying_contract(*parts, *contract, *product))
            underlyings.insert(std::move(*underlying));
    }
    return {underlyings.begin(), underlyings.end()};
}

asio::awaitable<Done> MarketDataGreeksService::subscribe_symbols(MarketDataSourceId source,
                                                                 std::vector<std::string> symbols) const {
    std::vector<std::string> gained;
    if (auto added = greeks_.add_symbols(source, symbols, &gained); !added) co_return std::move(added).error();
    if (gained.empty()) co_return std::monostate{};
    auto options = co_await prices_.subscribe_symbols(source, gained);
    if (!options) {
        greeks_.remove_symbols(source, gained);
        co_return options;
    }
    auto underlyings = derive_underlyings(contracts_, products_, gained);
    if (underlyings.empty()) co_return std::monostate{};
    const auto underlying_source = derive_underlying_source(source);
    auto futures = co_await prices_.subscribe_symbols(underlying_source, std::move(underlyings));
    if (futures) co_return futures;
    greeks_.remove_symbols(source, gained);
    // The failure to report is the subscription's; a failed release is the next one's to meet.
    co_await prices_.unsubscribe_symbols(source, std::move(gained));
    co_return futures;
}

asio::awaitable<Done> MarketDataGreeksService::unsubscribe_symbols(MarketDataSourceId source,
                                                                   std::vector<std::string> symbols) const {
    std::vector<std::string> lost;
    if (auto removed = greeks_.remove_symbols(source, symbols, &lost); !removed) co_return std::move(removed).error();
    co_return co_await release_lost(std::move(source), std::move(lost));
}

asio::awaitable<Done> MarketDataGreeksService::set_visibility(MarketDataSourceId source, bool visible) const {
    auto key = source.to_source_id();
    if (!key) co_return std::move(key).error();
    if (visible) co_return std::monostate{};
    auto held = greeks_.symbols_of(*key);
    greeks_.hide_key(std::move(key).value());
    co_return co_await release_lost(std::move(source), std::move(held));
}

asio::awaitable<Done> MarketDataGreeksService::release_lost(MarketDataSourceId source,
                                                            std::vector<std::string> options) const {
    if (options.empty()) co_return std::monostate{};
    auto futures = derive_underlyings(contracts_, products_, options);
    if (auto released = co_await prices_.unsubscribe_symbols(source, std::move(options)); !released) co_return released;
    if (futures.empty()) co_return std::monostate{};
    // A source's key was built already: the underlying source's builds too.
    const auto still_used = derive_underlyings(contracts_, products_, greeks_.symbols_of(*source.to_source_id()));
    std::erase_if(futures, [&](const std::string& future) { return std::ranges::find(still_used, future) != still_used.end(); });
    if (futures.empty()) co_return std::monostate{};
    const auto underlying_source = derive_underlying_source(std::move(source));
    co_return co_await prices_.unsubscribe_symbols(underlying_source, std::move(futures));
}

asio::awaitable<Done> MarketDataGreeksService::clear_window_sources(std::string label) const {
    auto clearance = greeks_.clear_window_sources(label);
    for (const auto& key : clearance.dropped) {
        auto source = MarketDataSourceId::parse(key);
        if (!source) continue;
        const auto underlying_source = derive_underlying_source(std::move(source).value());
        if (auto released = co_await prices_.set_visibility(underlying_source, false); !released) co_return released;
    }
    co_return std::monostate{};
}

asio::awaitable<void> release_window_market_data(const MarketDataGreeksService& greeks,
                                                 const MarketDataPriceService& prices,
                                                 const MarketDataDomPriceService& depth, std::string label) {
    if (auto cleared = co_await greeks.clear_window_sources(label); !cleared)
        window_services::window_log.warn("[WindowAPI] ⚠️ Failed to clear greeks MD sources for window '" + label +
                                         "': " + cleared.error().display_text());
    co_await release_window_sources(prices, depth, std::move(label));
}

}  // namespace vozira_kelvo::services::marketdata_services
