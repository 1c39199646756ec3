// Messaging over a real loopback nats-server started by the benchmark itself:
// - a request/reply round trip through request_ack against a bare libnats request to the
//   same fake worker (the peer), with the ratio printed at the end (goal: under 1.20);
// - price events (our records, encoded by the publisher and decoded by the subscriber)
//   from one publisher to one subscriber (goal: at least 500,000 a second, none lost).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <iostream>
#include <map>
#include <thread>

#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/request/request.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace json = vozira_shared::json;
namespace nats = vozira_shared::nats;
using nats::nats_payload::ostrel::MarketDataPrice;

const std::string request_subject = "broker.zelk.default.sys.ready.req";
const std::string price_subject = "broker.zelk.default.mktdata.price.evt";

nats::NatsClient connect_or_die(const std::string& url) {
    auto client = nats::NatsClient::connect(url, {});
    if (!client) throw std::runtime_error(client.error().description);
    return std::move(client).value();
}

// The server, and a fake worker that answers every request with the same envelope.
struct Loopback {
    vk_test::NatsServer server;
    nats::NatsClient worker = connect_or_die(server.url());
    std::string reply = json::write_text(nats::NatsEnvelope<nats::NatsAck<nats::Empty>>::create({true, {}, {}}));
    natsSubscription* answering = nullptr;

    Loopback() {
        natsConnection_Subscribe(&answering, worker.native(), request_subject.c_str(), &answer, this);
        worker.flush(std::chrono::seconds(5));
    }
    ~Loopback() { natsSubscription_Destroy(answering); }

    static void answer(natsConnection* nc, natsSubscription*, natsMsg* msg, void* self) {
        const auto& reply = static_cast<Loopback*>(self)->reply;
        natsConnection_Publish(nc, natsMsg_GetReply(msg), reply.data(), static_cast<int>(reply.size()));
        natsMsg_Destroy(msg);
    }
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

void BM_RequestBareLibnats(benchmark::State& state) {
    auto client = connect_or_die(loopback().server.url());
    for (auto _ : state) {
        natsMsg* reply = nullptr;
        if (natsConnection_Request(&reply, client.native(), request_subject.c_str(), "null", 4, 5000) != NATS_OK) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(natsMsg_GetData(reply));
        natsMsg_Destroy(reply);
    }
}

void BM_RequestAck(benchmark::State& state) {
    auto client = connect_or_die(loopback().server.url());
    boost::asio::io_context io;
    auto loop = [&]() -> boost::asio::awaitable<void> {
        for (auto _ : state) {
            auto result = co_await nats::request_ack<nats::Empty>(client, request_subject, nats::Empty{}, "MD0001",
                                                                  "MD0002");
            if (!result) {
                state.SkipWithError("request failed");
                break;
            }
        }
    };
    boost::asio::co_spawn(io, loop(), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
    io.run();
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

// One publisher thread encodes and publishes, one subscriber decodes; a batch counts only
// when every event arrived and read back.
void BM_PricePublishToSubscriber(benchmark::State& state) {
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    auto publisher = connect_or_die(loopback().server.url());
    auto subscriber = connect_or_die(loopback().server.url());
    auto sub = subscriber.subscribe(price_subject);
    subscriber.flush(std::chrono::seconds(5));
    std::string body;
    std::uint64_t lost = 0, bad = 0;
    for (auto _ : state) {
        std::uint64_t received = 0;
        std::thread reader([&] {
            while (received < batch) {
                auto msg = sub->next(std::chrono::seconds(2));
                if (!msg) break;
                if (!json::read_text<MarketDataPrice>(msg->data())) ++bad;
                ++received;
            }
        });
        for (std::uint64_t i = 0; i < batch; ++i) {
            body.clear();
            json::append_text(body, sample_price(i));
            publisher.publish(price_subject, body);
        }
        publisher.flush(std::chrono::seconds(5));
        reader.join();
        lost += batch - received;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    state.counters["lost"] = static_cast<double>(lost + sub->dropped());
    state.counters["unreadable"] = static_cast<double>(bad);
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

BENCHMARK(BM_RequestBareLibnats)->UseRealTime();
BENCHMARK(BM_RequestAck)->UseRealTime();
BENCHMARK(BM_PricePublishToSubscriber)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the usual table, then our helper's round trip against the bare one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) real_ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = real_ns_.find("BM_RequestAck/real_time");
        auto bare = real_ns_.find("BM_RequestBareLibnats/real_time");
        if (ours != real_ns_.end() && bare != real_ns_.end())
            std::cout << "request_ack / bare libnats round trip: " << ours->second / bare->second << " (goal < 1.20)\n";
    }

private:
    std::map<std::string, double> real_ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
