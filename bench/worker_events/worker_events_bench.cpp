// Worker events (connection status, ping statistics, price envelopes) published on NATS
// and taken in by the desktop's listeners, decode included, for one and eight worker
// connections; the peer is decoding the same bodies alone, on one thread. "starved" is
// the share of its fair part that the slowest subject got (1 = even).
//
// Then price events alone through the program's own price handler (stamp, tick size,
// cache, the event written for one listening page) on one and eight subjects, with the
// largest and the 99th-percentile time from the desktop's receipt to the emit in whole
// milliseconds ("received_to_emitted_p99_ms"), the publisher going as fast as it can; and
// once more on one subject paced at 20,000 events a second (goal: p99 at most 1 ms).
//
// The floor of both: the same batches taken by bare libnats subscriptions on a connection
// set up as the program's event connection (one shared delivery thread), each message only
// counted, no decode, no handler and no hand-over to a task: what the bus alone carries.
// Each case's events per second are printed over its floor's. The goal of at least 500,000
// events a second is about nine tenths of what this machine's bus alone carries over eight
// connections, so the listeners are held to that share of their floor: a slower or faster
// machine moves both.

#include <benchmark/benchmark.h>

#include <boost/asio/thread_pool.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nats/nats.h>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"
#include "bench/support/peer_ratios.hpp"
#include "shared/utils/clock.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
namespace nats = vozira_shared::nats;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t batch = 120'000;

vk_test::NatsServer& server() {
    static vk_test::NatsServer instance;
    return instance;
}

ostrel::MarketDataPriceEnvelope sample_price() {
    ostrel::MarketDataPriceEnvelope envelope;
    envelope.price.contract_id = "CFFEX\\IF\\2506";
    envelope.price.latency.zelk_received_ms = 1'717'000'000'000;
    envelope.price.last_price = 3550.2;
    envelope.price.bid_price = 3550.0;
    envelope.price.offer_price = 3550.4;
    envelope.price.volume = 120'000;
    envelope.price.timestamp = "2025-06-12T09:30:00.500Z";
    return envelope;
}

// One event stream of one connection: its subject, a body and what its listener counted.
struct Stream {
    std::string subject;
    std::string body;
    std::atomic<std::uint64_t> handled{0};
};

// The streams of `connections` worker connections: status, ping statistics and prices each.
std::deque<Stream> worker_streams(int connections) {
    std::deque<Stream> streams;
    for (int c = 0; c < connections; ++c) {
        const auto prefix = "broker.zelk.bench" + std::to_string(c) + ".";
        streams.emplace_back(prefix + "sys.conn.evt", R"({"status":"connected","reason_code":"pong_recovered"})");
        streams.emplace_back(prefix + "sys.ping.evt", R"({"rtt_ms":12,"missed_pongs":0})");
        streams.emplace_back(prefix + "mktdata.price.evt", json::write_text(sample_price()));
    }
    return streams;
}

// One price subject per CQG connection, each of its own contract.
std::deque<Stream> price_streams(int subjects) {
    std::deque<Stream> streams;
    for (int c = 0; c < subjects; ++c) {
        auto price = sample_price();
        price.price.contract_id += std::to_string(c);
        streams.emplace_back("broker.cqg.bench" + std::to_string(c) + ".mktdata.price.evt", json::write_text(price));
    }
    return streams;
}

// A listener of `stream`'s subject whose records go to `handle`, then are counted.
template <class Record, class Handle>
void listen(const vozira_kelvo::infra::nats_manager::ListenerLifetime& owner, nats::NatsConnectionManager& bus,
            asio::thread_pool& pool, Stream& stream, Handle handle) {
    vozira_kelvo::infra::nats_manager::sub_subject_and_spawn_listener<Record>(
        owner, bus, pool.get_executor(), stream.subject, "bench", [&stream, handle](Record&& record) {
            handle(std::move(record));
            stream.handled.fetch_add(1, std::memory_order_relaxed);
        });
}

template <class Record>
void listen(const vozira_kelvo::infra::nats_manager::ListenerLifetime& owner, nats::NatsConnectionManager& bus,
            asio::thread_pool& pool, Stream& stream) {
    listen<Record>(owner, bus, pool, stream, [](Record record) { benchmark::DoNotOptimize(record); });
}

std::uint64_t total(const std::deque<Stream>& streams) {
    std::uint64_t sum = 0;
    for (const auto& s : streams) sum += s.handled.load(std::memory_order_relaxed);
    return sum;
}

// Waits until `target` events were handled, or a second passes without progress.
std::uint64_t await_total(const std::deque<Stream>& streams, std::uint64_t target) {
    auto last = total(streams);
    auto since = Clock::now();
    while (last < target && Clock::now() - since < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (auto now = total(streams); now != last) {
            last = now;
            since = Clock::now();
        }
    }
    return last;
}

// One batch published round the streams; how many of them were handled.
std::uint64_t publish_batch(nats::NatsClient& publisher, std::deque<Stream>& streams) {
    for (auto& s : streams) s.handled = 0;
    for (std::uint64_t i = 0; i < batch; ++i) {
        const auto& s = streams[i % streams.size()];
        publisher.publish(s.subject, s.body);
    }
    publisher.flush(std::chrono::seconds(5));
    return await_total(streams, batch);
}

// Each iteration one batch published round the streams and waited for; the counters
// "lost" (never handled) and "starved". A first batch goes round untimed: right after a
// start the server, the connections and the pool are cold, and whichever case ran first
// came out slowest.
void publish_batches(benchmark::State& state, nats::NatsClient& publisher, std::deque<Stream>& streams) {
    publish_batch(publisher, streams);
    std::uint64_t lost = 0;
    double starved = 1.0;
    for (auto _ : state) {
        lost += batch - publish_batch(publisher, streams);
        std::uint64_t slowest = batch;
        for (const auto& s : streams) slowest = std::min(slowest, s.handled.load());
        starved = std::min(starved, static_cast<double>(slowest) * static_cast<double>(streams.size()) / batch);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["starved"] = starved;
}

void BM_BusAlone(benchmark::State& state, std::deque<Stream> (*streams_of)(int), int count) {
    auto publisher = nats::NatsClient::connect(server().url(), nats::ClientOptions{}).value();
    auto streams = streams_of(count);
    natsOptions* options = nullptr;
    natsConnection* connection = nullptr;
    std::vector<natsSubscription*> subscriptions;
    natsStatus status = natsOptions_Create(&options);
    if (status == NATS_OK) status = natsOptions_SetURL(options, server().url().c_str());
    if (status == NATS_OK) status = natsOptions_UseGlobalMessageDelivery(options, true);
    if (status == NATS_OK) status = natsConnection_Connect(&connection, options);
    for (auto& stream : streams) {
        natsSubscription* subscription = nullptr;
        if (status == NATS_OK)
            status = natsConnection_Subscribe(
                &subscription, connection, stream.subject.c_str(),
                [](natsConnection*, natsSubscription*, natsMsg* message, void* counted) {
                    static_cast<Stream*>(counted)->handled.fetch_add(1, std::memory_order_relaxed);
                    natsMsg_Destroy(message);
                },
                &stream);
        // No message dropped for want of room: the bus at its fastest.
        if (status == NATS_OK) status = natsSubscription_SetPendingLimits(subscription, -1, -1);
        if (subscription) subscriptions.push_back(subscription);
    }
    if (status == NATS_OK) status = natsConnection_Flush(connection);
    if (status == NATS_OK) publish_batches(state, publisher, streams);
    else state.SkipWithError(natsStatus_GetText(status));
    for (auto* subscription : subscriptions) natsSubscription_Destroy(subscription);
    natsConnection_Destroy(connection);
    natsOptions_Destroy(options);
}

void BM_WorkerEventsToHandlers(benchmark::State& state, int connections) {
    auto bus = nats::NatsConnectionManager::connect(server().url()).value();
    auto publisher = nats::NatsClient::connect(server().url(), nats::ClientOptions{}).value();
    asio::thread_pool pool(4);
    auto streams = worker_streams(connections);
    const vozira_kelvo::infra::nats_manager::ListenerLifetime listeners;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (i % 3 == 0) listen<ostrel::ConnectionStatusEvent>(listeners, *bus, pool, streams[i]);
        if (i % 3 == 1) listen<ostrel::WsPingStatsEvent>(listeners, *bus, pool, streams[i]);
        if (i % 3 == 2) listen<ostrel::MarketDataPriceEnvelope>(listeners, *bus, pool, streams[i]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscriptions become active
    bus->ensure_client().value().flush(std::chrono::seconds(5));

    publish_batches(state, publisher, streams);
    pool.stop();
    pool.join();
}

// One page listening to prices: each event written as a shell writes it, and the time
// from its receipt (the record's mark) to its emit (the stamp) counted per whole
// millisecond: a count per millisecond costs the same for every event, where a list of
// every time would grow, and fault in pages, with the flood it measures.
class PricePage final : public vozira_kelvo::app::PageEvents {
public:
    using vozira_kelvo::app::PageEvents::emit;
    void emit(std::string_view, const vozira_kelvo::app::EventPayload& payload) override {
        thread_local std::string text;
        text.clear();
        const auto now = vozira_shared::utils::now_millis();
        payload.write(text, now);
        // The probe costs the handler's thread as little as it can: a JSON text has a
        // quote every few bytes, where a search led by its first byte would stop.
        static const std::string_view mark = "\"backend_received_ms\":";
        static const std::boyer_moore_horspool_searcher find_mark(mark.begin(), mark.end());
        const char* const end = text.data() + text.size();
        const char* const at = std::search(std::as_const(text).data(), end, find_mark);
        if (at == end) return;
        std::uint64_t received = 0;
        if (std::from_chars(at + mark.size(), end, received).ec != std::errc{}) return;
        const auto millis = std::min<std::uint64_t>(now - received, counts_.size() - 1);
        counts_[millis].fetch_add(1, std::memory_order_relaxed);
    }
    // The smallest whole millisecond that `share` of the times do not exceed.
    std::uint64_t percentile(double share) const {
        std::uint64_t all = 0;
        for (const auto& count : counts_) all += count.load(std::memory_order_relaxed);
        if (all == 0) return 0;
        const auto wanted = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(all)));
        std::uint64_t seen = 0;
        for (std::size_t millis = 0; millis < counts_.size(); ++millis)
            if ((seen += counts_[millis].load(std::memory_order_relaxed)) >= std::max<std::uint64_t>(wanted, 1))
                return millis;
        return counts_.size() - 1;
    }

private:
    std::array<std::atomic<std::uint64_t>, 10'000> counts_{};  // the last: 10 s or more
};

// The program's price handler behind one listener per subject, one page listening.
struct PriceHandlerRig {
    explicit PriceHandlerRig(int subjects) : streams(price_streams(subjects)) {
        namespace st = vozira_kelvo::state;
        handle.state().manage(std::make_shared<st::ContractMetadataState>());
        handle.state().manage(std::make_shared<st::BrokerMetadataState>());
        handle.state().manage(std::make_shared<st::MarketDataPriceCache>());
        handle.state().manage(std::make_shared<vozira_kelvo::services::marketdata_services::MarketDataPriceTicks>(
            handle.state().get<st::ContractMetadataState>(), handle.state().get<st::BrokerMetadataState>(),
            handle.state().get<st::MarketDataPriceCache>()));
        for (auto& stream : streams)
            listen<ostrel::MarketDataPriceEnvelope>(listeners, *bus, pool, stream, [this](ostrel::MarketDataPriceEnvelope&& e) {
                vozira_kelvo::services::marketdata_services::handle_market_data_price_tick(handle, std::move(e));
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscriptions become active
        bus->ensure_client().value().flush(std::chrono::seconds(5));
    }
    ~PriceHandlerRig() {
        pool.stop();
        pool.join();
    }

    void report_latency(benchmark::State& state) {
        state.counters["received_to_emitted_p99_ms"] = static_cast<double>(page.percentile(0.99));
        state.counters["received_to_emitted_max_ms"] = static_cast<double>(page.percentile(1.0));
    }

    PricePage page;
    vozira_kelvo::app::AppHandle handle{vozira_kelvo::app::AppPaths{}, nullptr, &page};
    std::shared_ptr<nats::NatsConnectionManager> bus = nats::NatsConnectionManager::connect(server().url()).value();
    nats::NatsClient publisher = nats::NatsClient::connect(server().url(), nats::ClientOptions{}).value();
    asio::thread_pool pool{4};
    std::deque<Stream> streams;
    const vozira_kelvo::infra::nats_manager::ListenerLifetime listeners;
};

void BM_PriceEventsToTheHandler(benchmark::State& state, int subjects) {
    PriceHandlerRig rig(subjects);
    publish_batches(state, rig.publisher, rig.streams);
    rig.report_latency(state);
}

// 20,000 price events a second on one subject, published a millisecond's share at a time:
// the receipt-to-emit times at the pace of a busy market rather than of a flood.
void BM_PriceEventsPacedAt20kPerSecond(benchmark::State& state) {
    constexpr std::uint64_t per_ms = 20;
    constexpr std::uint64_t paced_batch = 40'000;  // two seconds
    PriceHandlerRig rig(1);
    auto& stream = rig.streams.front();
    std::uint64_t lost = 0;
    for (auto _ : state) {
        stream.handled = 0;
        auto next = Clock::now();
        for (std::uint64_t i = 0; i < paced_batch; ++i) {
            if (i % per_ms == 0) std::this_thread::sleep_until(next += std::chrono::milliseconds(1));
            rig.publisher.publish(stream.subject, stream.body);
        }
        rig.publisher.flush(std::chrono::seconds(5));
        lost += paced_batch - await_total(rig.streams, paced_batch);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paced_batch));
    state.counters["lost"] = static_cast<double>(lost);
    rig.report_latency(state);
}

void BM_DecodeOnlyPeer(benchmark::State& state) {
    auto streams = worker_streams(1);
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < batch; i += 3) {
            benchmark::DoNotOptimize(json::read_text<ostrel::ConnectionStatusEvent>(streams[0].body));
            benchmark::DoNotOptimize(json::read_text<ostrel::WsPingStatsEvent>(streams[1].body));
            benchmark::DoNotOptimize(json::read_text<ostrel::MarketDataPriceEnvelope>(streams[2].body));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}

BENCHMARK_CAPTURE(BM_BusAlone, worker_events_1, worker_streams, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BusAlone, worker_events_8, worker_streams, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BusAlone, prices_1, price_streams, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BusAlone, prices_8, price_streams, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorkerEventsToHandlers, connections_1, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorkerEventsToHandlers, connections_8, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PriceEventsToTheHandler, subjects_1, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PriceEventsToTheHandler, subjects_8, 8)->UseRealTime()->Unit(benchmark::kMillisecond);
// Paced, its figures are latencies rather than a rate: once is enough.
BENCHMARK(BM_PriceEventsPacedAt20kPerSecond)->Iterations(3)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnlyPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string per_second = "items_per_second";
    std::vector<vk_bench::PeerRatio> ratios;
    for (const auto* count : {"1", "8"}) {
        ratios.push_back({std::string("worker events, ") + count + " connections / bus alone",
                          std::string("BM_WorkerEventsToHandlers/connections_") + count,
                          std::string("BM_BusAlone/worker_events_") + count, per_second, 0.9, ">="});
        ratios.push_back({std::string("price events through the handler, ") + count + " subjects / bus alone",
                          std::string("BM_PriceEventsToTheHandler/subjects_") + count,
                          std::string("BM_BusAlone/prices_") + count, per_second, 0.9, ">="});
    }
    const int result = vk_bench::run_against_peers(argc, argv, 3, std::move(ratios));
    std::printf("goal: items_per_second >= 500k in every case with handlers, starved near 1 (see their rows)\n");
    if (double load[1]; ::getloadavg(load, 1) == 1) std::printf("load average (1 min): %.2f\n", load[0]);
    return result;
}
