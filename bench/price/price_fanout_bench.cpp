// The desktop's fan-out of market data, per tick, against bare floors measured in the same
// run:
// - a price event read and handled whole (stamp, trading day, tick size looked up among
//   50,000 cached contracts of 5,000 products, snapping, the price cache, the event
//   written into the page outbox of one listening window) against reading the same body
//   and writing its record with the codec (`read_price_event` + `append_text`);
// - the price cache's update against storing the record in a bare unordered_map;
// - a depth change applied to a 10- and a 50-level book, the whole book written, against
//   the same on two bare std::maps.
//
// Goals: the whole handler at most 1.5 times the bare read and write and at least 500,000
// ticks per second on one core; the cache update at most 2 times the bare store; a depth
// tick at most 1.5 times the bare maps. The ratios are printed per second (ours over the
// floor's) with the load average; a miss is not fatal: timings depend on the machine.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/full_price.hpp"
#include "bench/support/peer_ratios.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/shell/page_outbox.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/json/codec.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace vozira_kelvo;

constexpr int products = 5000;
constexpr int contracts_per_product = 10;  // 50,000 contracts
constexpr int ticking_contracts = 1000;

std::string product_name(int p) { return "P" + std::to_string(p); }
std::string exchange_name(int p) { return "EX" + std::to_string(p % 8); }
std::string contract_date(int c) { return "2025" + std::to_string(10 + c); }
std::string contract_id(int p, int c) { return exchange_name(p) + "\\" + product_name(p) + "\\" + contract_date(c); }

// The price caches of a signed-in trader: every product, every contract's tick size.
struct Metadata {
    state::ContractMetadataState contracts;
    state::BrokerMetadataState catalogue;

    Metadata() {
        std::vector<ostrel::Product> all;
        state::ContractMetadataState::Lists lists;
        for (int p = 0; p < products; ++p) {
            ostrel::Product product;
            product.exchange_name = exchange_name(p);
            product.product_name = product_name(p);
            product.tick_size = 0.5;
            all.push_back(product);
            auto& list = lists[exchange_name(p) + "\\" + product_name(p)];
            for (int c = 0; c < contracts_per_product; ++c) {
                ostrel::Contract contract;
                contract.contract_date = contract_date(c);
                contract.tick_size = 0.25;
                list.push_back(contract);
            }
        }
        catalogue.set_products(std::move(all));
        contracts.upsert_contracts(lists, contracts.generation());
    }
};

Metadata& metadata() {
    static Metadata instance;
    return instance;
}

// Envelopes of the Zelk worker over the ticking contracts, every member present.
const std::vector<std::string>& bodies() {
    static const auto all = [] {
        std::mt19937_64 rng(42);
        std::vector<std::string> texts;
        for (int i = 0; i < 4096; ++i) {
            const int p = static_cast<int>(rng() % ticking_contracts) * (products / ticking_contracts);
            texts.push_back(json::write_text(
                ostrel::MarketDataPriceEnvelope{vk_bench::full_price(contract_id(p, i % contracts_per_product), rng), 2}));
        }
        return texts;
    }();
    return all;
}

// One window whose page listens to prices, drained every few ticks as the program's loop
// would at a few thousand ticks a second: the ticks here come back to back, far faster than
// any stream, and waiting out the outbox's gathering would measure scripts of hundreds of
// ticks instead of the handler.
struct OneWindow {
    shell::PageOutbox outbox;
    app::AppHandle app{app::AppPaths{}, nullptr, &outbox};

    OneWindow() {
        outbox.set_delivery([](std::uint64_t, const std::string& script, shell::PageOutbox::Finished finished) {
            benchmark::DoNotOptimize(script.data());
            finished();
        });
        outbox.page_loaded({1, 1});
        outbox.listen({1, 1}, "trade:md:price");
        outbox.listen({1, 1}, "trade:md:price-metadata");
    }
    void turn(std::size_t tick) {
        if (tick % 64 != 0) return;
        outbox.deliver_pending();
        g_main_context_iteration(nullptr, FALSE);  // the gathering's timers that are due
    }
};

void BM_PriceHandler(benchmark::State& state) {
    auto& md = metadata();
    state::MarketDataPriceCache cache;
    services::marketdata_services::MarketDataPriceTicks ticks(md.contracts, md.catalogue, cache);
    OneWindow window;
    const auto& all = bodies();
    std::size_t i = 0;
    for (auto _ : state) {
        auto event = ostrel::read_price_event(all[i % all.size()]);
        ticks.handle(window.app, std::move(event).value());
        window.turn(++i);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareReadAndWrite(benchmark::State& state) {
    const auto& all = bodies();
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        auto event = ostrel::read_price_event(all[i++ % all.size()]);
        out.clear();
        json::append_text(out, event->price);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

const std::vector<ostrel::MarketDataPrice>& decoded() {
    static const auto all = [] {
        std::vector<ostrel::MarketDataPrice> prices;
        for (const auto& body : bodies()) {
            auto price = ostrel::read_price_event(body)->price;
            price.trading_day = "2025-03-15";
            prices.push_back(std::move(price));
        }
        return prices;
    }();
    return all;
}

// The handler's record is normalised where it lies and copied into the cache; so is each
// of this loop's.
void BM_CacheUpdate(benchmark::State& state) {
    state::MarketDataPriceCache cache;
    auto owned = decoded();
    std::size_t i = 0;
    for (auto _ : state) {
        auto& price = owned[i++ % owned.size()];
        benchmark::DoNotOptimize(cache.update(price, 2).decimals_changed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareMapStore(benchmark::State& state) {
    std::unordered_map<std::string, ostrel::MarketDataPrice> cache;
    const auto& all = decoded();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& price = all[i++ % all.size()];
        benchmark::DoNotOptimize(&cache.insert_or_assign(price.contract_id, price).first->second);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Depth changes of two levels each, on a book of `levels` prices per side.
std::vector<ostrel::MarketDataDomPrice> depth_ticks(int levels) {
    std::mt19937_64 rng(7);
    std::vector<ostrel::MarketDataDomPrice> ticks;
    ostrel::MarketDataDomPrice full{"EX0\\P0\\202510", {}, {}, {}, 0, 1};
    for (int l = 0; l < levels; ++l) {
        full.bid_dom.push_back({static_cast<std::uint64_t>(10 + l), 5000 - l * 0.25});
        full.offer_dom.push_back({static_cast<std::uint64_t>(10 + l), 5000.25 + l * 0.25});
    }
    ticks.push_back(full);
    for (std::uint64_t id = 2; id < 1026; ++id) {
        const double at = static_cast<int>(rng() % levels) * 0.25;
        ticks.push_back({full.contract_id, {}, {{rng() % 50 + 1, 5000 - at}}, {{rng() % 50 + 1, 5000.25 + at}}, id, id + 1});
    }
    return ticks;
}

void BM_DepthTick(benchmark::State& state, int levels) {
    const auto ticks = depth_ticks(levels);
    state::MarketDataDomBookState books;
    books.apply(ticks[0]);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto record = books.apply(ticks[1 + i++ % (ticks.size() - 1)]);
        out.clear();
        json::append_text(out, record);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareDepthMaps(benchmark::State& state, int levels) {
    const auto ticks = depth_ticks(levels);
    std::map<double, std::uint64_t, std::greater<>> bids;
    std::map<double, std::uint64_t> offers;
    auto apply = [](auto& side, const std::vector<ostrel::MarketDataDomLevel>& levels) {
        for (const auto& level : levels) {
            if (level.v == 0) side.erase(level.p);
            else side.insert_or_assign(level.p, level.v);
        }
    };
    auto levels_of = [](const auto& side) {
        std::vector<ostrel::MarketDataDomLevel> levels;
        levels.reserve(side.size());
        for (const auto& [price, volume] : side) levels.push_back({volume, price});
        return levels;
    };
    apply(bids, ticks[0].bid_dom);
    apply(offers, ticks[0].offer_dom);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        auto tick = ticks[1 + i++ % (ticks.size() - 1)];
        apply(bids, tick.bid_dom);
        apply(offers, tick.offer_dom);
        const ostrel::MarketDataDomPrice record{std::move(tick.contract_id), tick.latency, levels_of(bids),
                                                levels_of(offers), tick.last_incremental_price_id,
                                                tick.incremental_price_id};
        out.clear();
        json::append_text(out, record);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_PriceHandler);
BENCHMARK(BM_BareReadAndWrite);
BENCHMARK(BM_CacheUpdate);
BENCHMARK(BM_BareMapStore);
BENCHMARK_CAPTURE(BM_DepthTick, levels_10, 10);
BENCHMARK_CAPTURE(BM_DepthTick, levels_50, 50);
BENCHMARK_CAPTURE(BM_BareDepthMaps, levels_10, 10);
BENCHMARK_CAPTURE(BM_BareDepthMaps, levels_50, 50);

}  // namespace

int main(int argc, char** argv) {
    metadata();
    // Per second, ours over the bare floor's: 1 / 1.5 is "at most 1.5 times as long".
    const std::string per_second = "items_per_second";
    vk_bench::run_against_peers(
        argc, argv, 5,
        {{"price handler / bare read + write", "BM_PriceHandler", "BM_BareReadAndWrite", per_second, 1 / 1.5, ">="},
         {"price cache update / bare unordered_map store", "BM_CacheUpdate", "BM_BareMapStore", per_second, 0.5, ">="},
         {"depth tick, 10 levels / bare std::map", "BM_DepthTick/levels_10", "BM_BareDepthMaps/levels_10", per_second,
          1 / 1.5, ">="},
         {"depth tick, 50 levels / bare std::map", "BM_DepthTick/levels_50", "BM_BareDepthMaps/levels_50", per_second,
          1 / 1.5, ">="}});
    std::printf("price handler goal: items_per_second >= 500k on one core (see its row)\n");
    if (double load[1]; ::getloadavg(load, 1) == 1) std::printf("load average (1 min): %.2f\n", load[0]);
    return 0;
}
