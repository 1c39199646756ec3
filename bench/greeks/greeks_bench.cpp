// The greeks of 1,000 options of one expiry, 30 % of the ticks repeating their option's
// prices: the job (handle_price_tick with its metadata, cache and event written) against a
// bare loop of the implied-volatility search, the pricing run, a plain map store and the
// codec writing the same record (goal: at most 1.5 times its time per tick); and the
// queue's enqueue against a bare locked map insert and notify (goal: at most 2 times).
// The ratios are printed with the load average; a miss is not fatal.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "bench/support/written_events.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"

namespace {

using namespace vozira_kelvo;
namespace math = vozira_options_engine_math;
using state::MarketDataPrice;
using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

// The number of distinct contracts, with strikes 4000 to 4999. Each run of 1,000 ticks therefore
// visits every option once before any id comes back.
constexpr int options = 1000;
// The last part matches the underlying month "209912" given to each contract in Chain, and the
// underlying's price is cached under this id.
const std::string future = "BX\\fut\\209912";

// The part after the last backslash has to equal the contract name that Chain lists, so both add
// the index to 4000: index 5 gives BX\opt\209912C4005.
std::string option_id(int i) { return "BX\\opt\\209912C" + std::to_string(4000 + i); }

// Tick i of the run: its option and its mid, repeating the last one 30 % of the time.
MarketDataPrice tick_of(std::uint64_t i) {
    MarketDataPrice tick;
    const int strike_index = static_cast<int>(i % options);
    tick.contract_id = option_id(strike_index);
    // i / options is the number of the pass over the chain, so the whole chain moves together and
    // prices stay fixed within a pass. Tick 3005 is strike index 5 in pass 3, which moves it by 3
    // * 0.05 = 0.15.
    const double moved = (i / options) % 10 < 3 ? 0 : static_cast<double>(i / options % 7) * 0.05;
    // Intrinsic value against a future at 4500, floored at 0.5, plus 20 so that the price stays
    // above intrinsic and there is a volatility to solve for. Tick 3005 gives 495 + 20 + 0.15 =
    // 515.15, quoted 514.65 to 515.65; strikes from 4500 up share the floor.
    const double fair = std::max(0.5, 4500.0 - (4000 + strike_index)) + 20 + moved;
    tick.bid_price = fair - 0.5;
    tick.offer_price = fair + 0.5;
    return tick;
}

// One expiry of calls with everything a tick needs in place: products, contract list, a panel
// holding all the ids, and the underlying's price. The states must be registered before the
// constructor fetches them.
struct Chain {
    Chain() {
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        Product option_product, future_product;
        option_product.exchange_name = future_product.exchange_name = "BX";
        option_product.product_name = "opt";
        // The option product names the future's product as its underlying; this is the link from
        // an option to its future.
        option_product.underlying_product_name = future_product.product_name = "fut";
        app.state().get<state::BrokerMetadataState>().set_products({option_product, future_product});
        std::vector<Contract> list;
        std::vector<std::string> ids;
        for (int i = 0; i < options; ++i) {
            list.push_back({"209912C" + std::to_string(4000 + i), "20991215", OptionKind::call, 4000.0 + i, "209912", 1});
            ids.push_back(option_id(i));
        }
        auto& contracts = app.state().get<state::ContractMetadataState>();
        contracts.upsert_contracts({{"BX\\opt", list}}, contracts.generation());
        const domain::marketdata_dm::MarketDataSourceId panel{domain::marketdata_dm::MarketDataSourceType::window,
                                                               "main", "dock", "chain"};
        (void)app.state().get<state::MarketDataGreeksSubState>().add_symbols(panel, ids);
        MarketDataPrice underlying;
        underlying.contract_id = future;
        // The mid is 4500, the same forward that the bare loop passes as a constant, so both sides
        // price against the same underlying.
        underlying.bid_price = 4499.5;
        underlying.offer_price = 4500.5;
        app.state().get<state::MarketDataPriceCache>().update(underlying, std::nullopt);
    }

    std::ostringstream console;
    // Declared before app, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    vk_bench::WrittenEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
};

// The chain is static because the library may call this function several times while settling the
// iteration count; set-up is paid once and the caches carry over, while i restarts at 0. Building
// the tick is timed here and in the bare loop alike.
void BM_GreeksJob(benchmark::State& state) {
    static Chain chain;
    const auto& service = chain.app.state().get<services::marketdata_services::MarketDataGreeksService>();
    std::uint64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(service.handle_price_tick({tick_of(i++), 0}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareGreeks(benchmark::State& state) {
    std::unordered_map<std::string, dtos::marketdata_dtos::MarketDataGreeks> store;
    std::string out;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const auto tick = tick_of(i++);
        const double p = (*tick.bid_price + *tick.offer_price) * 0.5;
        // i has already been incremented for this tick, hence i - 1: the first tick has i = 1 and
        // strike 4000.
        const double strike = 4000.0 + static_cast<double>((i - 1) % options);
        const auto now = static_cast<std::int64_t>(vozira_shared::utils::now_millis());
        // 4'100'976'000'000 ms is 2099-12-15 00:00 UTC, the expiry date "20991215" of the chain's
        // contracts.
        math::PriceRequest request{math::PricingModel::Black76, {math::OptionKind::Call, strike},
                                   {4500, 0, 0, now, 4'100'976'000'000, math::DayCount::Act365F}, 0.4, 3};
        auto solved = math::PricingEngine::implied_vol(request, p, 0.4);
        if (!solved) continue;
        // The solved volatility replaces the starting 0.4 before pricing; otherwise the greeks
        // would belong to the guess and not to the tick's price.
        request.vol = solved->iv;
        auto priced = math::PricingEngine::price_with_scales(request, {252.0, 100.0});
        if (!priced) continue;
        dtos::marketdata_dtos::MarketDataGreeks record;
        record.contract_id = tick.contract_id;
        record.option_price = p;
        record.iv = solved->iv;
        record.greeks = {priced->greeks.delta, priced->greeks.gamma, priced->greeks.vega, priced->greeks.theta,
                         priced->greeks.rho};
        out.clear();
        // Written before the store, since the next line moves the record away.
        vozira_shared::json::append_text(out, record);
        store.insert_or_assign(tick.contract_id, std::move(record));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Enqueue(benchmark::State& state) {
    state::GreeksWorkQueueState queue(2);  // no workers: the hand-over alone, coalescing over 1,000 contracts
    std::uint64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(queue.enqueue(tick_of(i++)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareLockedInsert(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<std::string, MarketDataPrice> pending;
    pending.reserve(options);
    std::uint64_t i = 0;
    for (auto _ : state) {
        auto tick = tick_of(i++);
        {
            std::lock_guard lock(mutex);
            // The key is a copy of its own because the tick, contract_id included, is moved into
            // the map as the value.
            std::string key = tick.contract_id;
            pending.insert_or_assign(std::move(key), std::move(tick));
        }
        // Notified after the lock is released, so that a woken thread would not block on the mutex
        // at once; nothing waits here, so only the call itself is measured.
        wake.notify_one();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_GreeksJob);
BENCHMARK(BM_BareGreeks);
BENCHMARK(BM_Enqueue);
BENCHMARK(BM_BareLockedInsert);

}  // namespace

// The goals are set as times but compared as rates, so they are inverted: at most 1.5 times the
// time means at least 1 / 1.5 of the peer's items per second. If the bare loop does 300,000 ticks
// a second, the job needs 200,000. The names must match the registered benchmarks.
int main(int argc, char** argv) {
    vk_bench::print_load_average();
    return vk_bench::run_against_peers(
        argc, argv, 5,
        {{"greeks job / bare math, store and write", "BM_GreeksJob", "BM_BareGreeks", "items_per_second", 1.0 / 1.5, ">="},
         {"enqueue / bare locked insert and notify", "BM_Enqueue", "BM_BareLockedInsert", "items_per_second", 0.5, ">="}});
}
