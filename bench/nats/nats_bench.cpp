// Messaging over a real loopback nats-server started by the benchmark itself, each of ours
// against bare libnats doing the same in the same run, with the ratios printed at the end:
// - a request/reply round trip through request_ack against a bare libnats request (which
//   the library sends at once) to the same bare worker that answers at once
//   (goal: p50 within 1.1x, p99 within 2x);
// - a bare request answered by our `serve` against the same request answered by the bare
//   worker (the answering side, same goals);
// - price events (our records, encoded by the publisher and decoded by the subscriber) from
//   one publisher to one subscriber, through our client against bare libnats
//   (goal: at least as many events a second, none lost); our subscriber takes the messages
//   waiting a batch at a time, as the program's event listeners do.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/request_latency.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/request/request.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
namespace nats = vozira_shared::nats;
using nats::nats_payload::ostrel::MarketDataPrice;
using Clock = std::chrono::steady_clock;
using vk_bench::BareConnection;
using vk_bench::Latencies;
using vozira_kelvo::infra::nats_manager::listener_batch;

const std::string bare_worker_subject = "broker.zelk.default.sys.ready.req";
const std::string our_worker_subject = "broker.zelk.default.config.endpoints.upd";
const std::string price_subject = "broker.zelk.default.mktdata.price.evt";

nats::NatsClient connect_or_die(const std::string& url) {
    auto client = nats::NatsClient::connect(url, {});
    if (!client) throw std::runtime_error(client.error().description);
    return std::move(client).value();
}

std::string ack_reply() {
    return json::write_text(nats::NatsEnvelope<nats::NatsAck<nats::Empty>>::create({true, {}, {}}));
}

// The server; a bare worker on a connection that sends at once, and our own worker
// (`serve`), both answering every request with the same envelope.
struct Loopback {
    vk_test::NatsServer server;
    const std::string reply = ack_reply();
    BareConnection bare_worker{server.url(), true};
    natsSubscription* answering = nullptr;

    nats::NatsClient our_worker = connect_or_die(server.url());
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::optional<nats::NatsResponder> responder;
    std::thread serving;

    Loopback() {
        natsConnection_Subscribe(&answering, bare_worker.nc, bare_worker_subject.c_str(), &vk_bench::answer_with_fixed_reply,
                               const_cast<std::string*>(&reply));
        natsConnection_FlushTimeout(bare_worker.nc, 5000);
        responder.emplace(std::move(our_worker
                                        .serve(our_worker_subject, io.get_executor(),
                                               [this](const nats::NatsMessage&)
                                                   -> asio::awaitable<std::optional<std::string>> { co_return reply; })
                                        .value()));
        our_worker.flush(std::chrono::seconds(5));
        serving = std::thread([this] { io.run(); });
    }
    ~Loopback() {
        natsSubscription_Destroy(answering);
        responder.reset();
        work.reset();
        serving.join();
    }
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

// Bare libnats requests on `subject`, each timed.
void bare_requests(benchmark::State& state, const std::string& subject) {
    BareConnection client(loopback().server.url(), false);
    Latencies latencies;
    for (auto _ : state)
        if (!vk_bench::timed_bare_request(state, client, subject, "null", latencies)) break;
    latencies.report(state);
}

void BM_RequestBareLibnats(benchmark::State& state) { bare_requests(state, bare_worker_subject); }
void BM_RequestToServe(benchmark::State& state) { bare_requests(state, our_worker_subject); }

void BM_RequestAck(benchmark::State& state) {
    auto client = connect_or_die(loopback().server.url());
    Latencies latencies;
    asio::io_context io;
    auto loop = [&]() -> asio::awaitable<void> {
        for (auto _ : state) {
            auto start = Clock::now();
            auto result = co_await nats::request_ack<nats::Empty>(client, bare_worker_subject, nats::Empty{}, "MD0001",
                                                                  "MD0002");
            if (!result) {
                state.SkipWithError("request failed");
                break;
            }
            latencies.add(Clock::now() - start);
        }
    };
    asio::co_spawn(io, loop(), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    io.run();
    latencies.report(state);
}

MarketDataPrice sample_price(std::uint64_t i) {
    MarketDataPrice p;
    p.contract_id = "CFFEX\\IF\\2506";
    p.latency.zelk_received_ms = 1'717'000'000'000 + i;
    p.last_price = 3550.2;
    p.change = -12.4;
    p.volume = 120'000 + i;
    p.bid_price = 3550.0;
    p.offer_price = 3550.4;
    p.bid_volume = 12;
    p.offer_volume = 9;
    p.open = 3560.0;
    p.high = 3571.6;
    p.low = 3541.8;
    p.prev_settlement = 3562.6;
    p.trading_day = "20250612";
    p.timestamp = "2025-06-12T09:30:00.500Z";
    return p;
}

// What a subscriber found in one batch.
struct Tally {
    std::atomic<std::uint64_t> received = 0, unreadable = 0;
    void take(std::string_view body) {
        if (!json::read_text<MarketDataPrice>(body)) unreadable.fetch_add(1, std::memory_order_relaxed);
        received.fetch_add(1, std::memory_order_release);
    }
};

// Publishes one batch of encoded events through `publish`, then waits for `done`. A batch
// counts only when every event arrived and read back.
template <class Publish, class Done>
void run_price_batches(benchmark::State& state, Publish publish, Done done, Tally& tally,
                       const std::function<std::uint64_t()>& dropped) {
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    std::string body;
    std::uint64_t lost = 0;
    for (auto _ : state) {
        tally.received = 0;
        for (std::uint64_t i = 0; i < batch; ++i) {
            body.clear();
            json::append_text(body, sample_price(i));
            publish(body);
        }
        lost += batch - done(batch);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    state.counters["lost"] = static_cast<double>(lost + dropped());
    state.counters["unreadable"] = static_cast<double>(tally.unreadable);
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// Waits until `tally` holds `batch` events, or two seconds pass without one.
std::uint64_t await_batch(Tally& tally, std::uint64_t batch) {
    auto last = tally.received.load(std::memory_order_acquire);
    auto since = Clock::now();
    while (last < batch && Clock::now() - since < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (auto now = tally.received.load(std::memory_order_acquire); now != last) {
            last = now;
            since = Clock::now();
        }
    }
    return last;
}

void BM_PriceBareLibnats(benchmark::State& state) {
    BareConnection publisher(loopback().server.url(), false);
    BareConnection subscriber(loopback().server.url(), false);
    Tally tally;
    natsSubscription* sub = nullptr;
    natsConnection_Subscribe(
        &sub, subscriber.nc, price_subject.c_str(),
        [](natsConnection*, natsSubscription*, natsMsg* msg, void* t) {
            static_cast<Tally*>(t)->take({natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))});
            natsMsg_Destroy(msg);
        },
        &tally);
    natsConnection_FlushTimeout(subscriber.nc, 5000);
    run_price_batches(
        state,
        [&](const std::string& body) {
            natsConnection_Publish(publisher.nc, price_subject.c_str(), body.data(), static_cast<int>(body.size()));
        },
        [&](std::uint64_t batch) {
            natsConnection_FlushTimeout(publisher.nc, 5000);
            return await_batch(tally, batch);
        },
        tally,
        [&] {
            int64_t dropped = 0;
            natsSubscription_GetDropped(sub, &dropped);
            return static_cast<std::uint64_t>(dropped);
        });
    natsSubscription_Destroy(sub);
}

// The subscriber reads its channel on a thread of its own, a batch of waiting messages at a
// time, as the program's event listeners do.
void BM_PriceOurClient(benchmark::State& state) {
    auto publisher = connect_or_die(loopback().server.url());
    auto subscriber = connect_or_die(loopback().server.url());
    Tally tally;
    asio::io_context io;
    auto sub = subscriber.subscribe(price_subject, io.get_executor());
    subscriber.flush(std::chrono::seconds(5));
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::vector<nats::NatsMessage> batch;
            while (co_await sub->next_batch(batch, listener_batch))
                for (const auto& message : batch) tally.take(message.data());
        },
        asio::detached);
    std::thread reader([&] { io.run(); });
    run_price_batches(
        state, [&](const std::string& body) { publisher.publish(price_subject, body); },
        [&](std::uint64_t batch) {
            publisher.flush(std::chrono::seconds(5));
            return await_batch(tally, batch);
        },
        tally, [&] { return sub->dropped(); });
    sub->close();
    reader.join();
}

BENCHMARK(BM_RequestBareLibnats)->UseRealTime();
BENCHMARK(BM_RequestAck)->UseRealTime();
BENCHMARK(BM_RequestToServe)->UseRealTime();
BENCHMARK(BM_PriceBareLibnats)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriceOurClient)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vk_bench::PeerRatio> ratios;
    for (std::string p : {"p50_us", "p99_us"}) {
        const double goal = p == "p50_us" ? 1.1 : 2.0;
        ratios.push_back({"request_ack / bare libnats request", "BM_RequestAck", "BM_RequestBareLibnats", p, goal, "<="});
        ratios.push_back(
            {"bare request to serve / to bare worker", "BM_RequestToServe", "BM_RequestBareLibnats", p, goal, "<="});
    }
    ratios.push_back({"events/s ours / bare libnats", "BM_PriceOurClient", "BM_PriceBareLibnats", "items_per_second",
                      1.0, ">="});
    return vk_bench::run_against_peers(argc, argv, 10, std::move(ratios));
}
