// CQG price deltas from a loopback Beast WebSocket server through the CQG session's frame
// path (the connection's reader, the envelope decoder, the dispatch, the merge into the
// contract's snapshot, tick snapping, the JSON writer and the session's ordered publisher)
// to NATS, against a bare relay in the same run: a Beast read loop that parses each frame
// with libprotobuf's ParseFromString and publishes a fixed 400-byte text per delta with
// libnats at once. Each frame carries one delta (a trade, a best bid or a best ask: one
// price event each), the contracts taken in turn among 10, 100 or 1,000.
//  - throughput, the server sending as fast as it can;
//  - frame-to-NATS latency, the server pacing 20k deltas/s (100 contracts): the time from
//    each frame's send to its event's arrival at a libnats subscriber, matched in order.
// The load average is printed before and after.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>

#include <iostream>
#include <thread>

#include "bench/support/bare_price_relay.hpp"
#include "bench/support/event_arrivals.hpp"
#include "bench/support/load_average.hpp"
#include "bench/support/loopback_ws_server.hpp"
#include "bench/support/peer_ratios.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace ostrel::adapters::cqg;
using ostrel::adapters::EventPublisher;
using ostrel::adapters::nats_publish;
using Clock = std::chrono::steady_clock;

constexpr int burst_deltas = 100'000;
constexpr int paced_deltas = 20'000;
constexpr int paced_rate = 20'000;  // deltas per second
constexpr int paced_contracts = 100;
constexpr std::uint32_t first_contract_id = 1000;
const std::string price_subject = "broker.cqg.bench.mktdata.price.evt";
const std::string dom_subject = "broker.cqg.bench.mktdata-dom.price.evt";
const std::string relay_text(400, 'p');


// The i-th frame: one delta of contract i mod `contracts`, a trade, a best bid or a best ask in turn.
std::string delta_frame(int i, int contracts) {
    ServerMsg message;
    auto& delta = *message.add_real_time_market_data();
    delta.set_contract_id(first_contract_id + static_cast<std::uint32_t>(i % contracts));
    auto& quote = *delta.add_quotes();
    quote.set_type(static_cast<std::uint32_t>(i % 3));
    quote.set_scaled_price(12'300 + i % 40);
    quote.set_quote_utc_time(1'000 + i);
    quote.mutable_volume()->set_significand(1 + i % 9);
    return message.SerializeAsString();
}

// Sends the frames of one run on each connection, each frame's send time kept in order.
class DeltaServer {
public:
    std::uint16_t port() const { return server_.port(); }
    void set(int deltas, int rate, int contracts) {
        frames_.clear();
        for (int i = 0; i < deltas; ++i) frames_.push_back(delta_frame(i, contracts));
        rate_ = rate;
        sent_ns_.assign(frames_.size(), 0);
    }
    const std::vector<std::int64_t>& sent_ns() const { return sent_ns_; }

private:
    void stream(vk_bench::LoopbackWsServer::Stream& ws) {
        boost::system::error_code ec;
        ws.next_layer().set_option(asio::ip::tcp::no_delay(true), ec);
        ws.binary(true);
        auto start = Clock::now();
        for (std::size_t i = 0; i < frames_.size() && !ec; ++i) {
            if (rate_ > 0) std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000LL * i / rate_));
            sent_ns_[i] = vk_bench::steady_now_ns();
            ws.write(asio::buffer(frames_[i]), ec);
        }
        beast::flat_buffer buffer;
        while (!ec) {
            buffer.consume(buffer.size());
            ws.read(buffer, ec);
        }
    }

    std::vector<std::string> frames_;
    std::vector<std::int64_t> sent_ns_;
    int rate_ = 0;
    vk_bench::LoopbackWsServer server_{[this](vk_bench::LoopbackWsServer::Stream& ws) { stream(ws); }};
};

struct Loopback {
    vk_test::NatsServer nats;
    DeltaServer server;
    natsConnection* watcher = vk_bench::connect_sending_at_once(nats.url());
    vk_bench::EventArrivals arrivals{watcher, price_subject};
    vozira_shared::nats::NatsClient client =
        vozira_shared::nats::NatsClient::connect(nats.url(), vk_bench::worker_client_options()).value();
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

ResolvedContractCache contracts_of(int contracts) {
    ResolvedContractCache cache;
    for (int i = 0; i < contracts; ++i) {
        const auto id = first_contract_id + static_cast<std::uint32_t>(i);
        remember_resolved_contract(cache, "CME\\B" + std::to_string(i) + "\\202612",
                                   {"CME\\B" + std::to_string(i) + "\\202612", "", "", 0.01, 0.25, id, 2});
    }
    return cache;
}

// The session's frame path on a thread of its own, publishing from a pool thread, as the
// worker runs it: every binary frame decoded and dispatched.
asio::awaitable<void> session_frames(int deltas, int contracts, const asio::any_io_executor& publishing) {
    auto& l = loopback();
    auto opened = co_await CqgConnection::open("ws://127.0.0.1:" + std::to_string(l.server.port()),
                                               std::chrono::seconds(15), std::chrono::seconds(5));
    if (!opened) throw std::runtime_error(opened.error().display_text());
    auto& connection = **opened;
    auto cache = contracts_of(contracts);
    const std::string instance = "bench", username = "bench";
    const UnixClock clock = unix_time_millis;
    const EventPublisher events(nats_publish(l.client), publishing);
    auto market_data = market_data_state(price_subject, dom_subject);
    // Price frames only: the order side is there, empty, as in a session with no orders.
    CqgOrderRoutingState routes;
    const AccountMap accounts;
    const TradePublishing no_trade_events;
    const TradeEventContext trade{instance, routes, cache, accounts, std::nullopt, clock, no_trade_events};
    const ServerMsgContext context{connection, instance, username, clock, 1'700'000'000'000,
                                   events,     cache,    market_data, trade};
    for (int handled = 0; handled < deltas;) {
        auto frame = co_await connection.next_frame(Clock::time_point::max());
        if (!frame || frame->kind != CqgFrame::Kind::binary) break;
        auto decoded = vozira_shared::error::api(decode_server_msg(frame->data), "AU0108");
        co_await process_server_msg(std::move(decoded), context);
        ++handled;
    }
    connection.close();
}

void run_session(benchmark::State& state, int deltas, int rate, int contracts) {
    auto& l = loopback();
    l.server.set(deltas, rate, contracts);
    l.arrivals.expect(deltas);
    asio::thread_pool publishing{1};
    asio::io_context session;
    auto began = Clock::now();
    auto done = asio::co_spawn(session, session_frames(deltas, contracts, publishing.get_executor()), asio::use_future);
    session.run();
    done.get();
    bool complete = l.arrivals.wait(std::chrono::seconds(60));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    if (!complete) state.SkipWithError("events missing");
}

// The peer: the same frames read by a bare Beast loop, parsed by libprotobuf, a fixed text
// published with libnats at once per delta.
void run_relay(benchmark::State& state, int deltas, int rate, int contracts) {
    auto& l = loopback();
    l.server.set(deltas, rate, contracts);
    l.arrivals.expect(deltas);
    natsConnection* nc = vk_bench::connect_sending_at_once(l.nats.url());
    auto began = Clock::now();
    asio::io_context io;
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), l.server.port()});
    ws.handshake("127.0.0.1", "/");
    beast::flat_buffer buffer;
    for (int i = 0; i < deltas; ++i) {
        buffer.consume(buffer.size());
        ws.read(buffer);
        auto data = buffer.data();
        ServerMsg message;
        message.ParseFromArray(data.data(), static_cast<int>(data.size()));
        for (int d = 0; d < message.real_time_market_data_size(); ++d)
            natsConnection_Publish(nc, price_subject.c_str(), relay_text.data(), static_cast<int>(relay_text.size()));
    }
    bool complete = l.arrivals.wait(std::chrono::seconds(60));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
    natsConnection_Destroy(nc);
    if (!complete) state.SkipWithError("events missing");
}

void count_latencies(benchmark::State& state) {
    const std::pair<const char*, double> percentiles[] = {{"p50_us", 0.5}, {"p99_us", 0.99}};
    for (const auto& [name, p] : percentiles)
        state.counters[name] = loopback().arrivals.percentile_us(p, &loopback().server.sent_ns());
}

using Run = void (*)(benchmark::State&, int deltas, int rate, int contracts);

// A burst over `contracts` contracts, under a name of its own for its ratio.
void register_burst(const std::string& name, Run run, int contracts) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [run, contracts](benchmark::State& state) {
                                     for (auto _ : state) run(state, burst_deltas, 0, contracts);
                                     state.SetItemsProcessed(state.iterations() * burst_deltas);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}
void BM_CqgSessionPaced(benchmark::State& state) {
    for (auto _ : state) run_session(state, paced_deltas, paced_rate, paced_contracts);
    count_latencies(state);
}
void BM_BareRelayPaced(benchmark::State& state) {
    for (auto _ : state) run_relay(state, paced_deltas, paced_rate, paced_contracts);
    count_latencies(state);
}

BENCHMARK(BM_CqgSessionPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRelayPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::cout << "load average before: " << vk_bench::load_average() << "\n";
    std::vector<vk_bench::PeerRatio> ratios;
    for (int contracts : {10, 100, 1000}) {
        const auto ours = "BM_CqgSessionBurst_" + std::to_string(contracts);
        const auto peer = "BM_BareRelayBurst_" + std::to_string(contracts);
        register_burst(ours, run_session, contracts);
        register_burst(peer, run_relay, contracts);
        ratios.push_back({"price deltas/s, " + std::to_string(contracts) + " contracts, CQG session / bare relay", ours,
                          peer, "items_per_second", 0.5, ">="});
    }
    ratios.push_back({"p50 frame-to-NATS at 20k deltas/s CQG session / bare relay", "BM_CqgSessionPaced",
                      "BM_BareRelayPaced", "p50_us", 1.3, "<="});
    ratios.push_back({"p99 frame-to-NATS at 20k deltas/s CQG session / bare relay", "BM_CqgSessionPaced",
                      "BM_BareRelayPaced", "p99_us", 2.0, "<="});
    int result = vk_bench::run_against_peers(argc, argv, 5, std::move(ratios));
    std::cout << "load average after: " << vk_bench::load_average() << "\n";
    return result;
}
