// Price frames from a loopback Beast WebSocket server through the worker's Zelk session
// (client, router, the price handler's decode, mapping and writing, ordered publisher) to NATS, against a bare Beast read
// loop publishing each frame with libnats at once, in the same run: throughput with the server
// sending as fast as it can (each frame in its own segment, as a tick server sends, and
// again with the frames coalesced by the server's kernel), and frame-to-NATS latency with
// the server pacing 20k frames/s. A libnats subscriber counts the arrivals and reads each frame's send time.
// Frames per CPU second count only the threads doing the worker's part (the session's
// thread, its publishing pool and NATS client; for the peer, its loop and connection).
// The load average is printed before and after.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "bench/support/bare_price_relay.hpp"
#include "bench/support/event_arrivals.hpp"
#include "bench/support/load_average.hpp"
#include "bench/support/loopback_ws_server.hpp"
#include "bench/support/peer_ratios.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/record_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_task.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace zelk = ostrel::adapters::zelk;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int burst_frames = 200'000;
constexpr int paced_frames = 20'000;
constexpr int paced_rate = 20'000;  // frames per second
const std::string price_subject = "broker.zelk.default.mktdata.price.evt";

using vk_bench::steady_now_ns;

// A MarketDataPrice frame as the back-end pushes it, its send time as its "timestamp".
std::string price_frame(int seq) {
    return R"({"type":"MarketDataPrice","response_code":0,"result":{"contract_id":"KMX\\cu\\2503","instrument_status_value":2,)"
           R"("last":{"p":"101.25","v":3},"bid":{"p":"101.20","v":12},"offer":{"p":"101.30","v":9},)"
           R"("max":{"p":"103.00","v":0},"min":{"p":"99.50","v":0},"o":100.5,"c":101.0,"h":102.75,"l":99.75,)"
           R"("prev_sett":100.25,"sett":0.0,"vol":)" +
           std::to_string(seq) + R"(,"timestamp":")" + std::to_string(steady_now_ns()) +
           R"(","tradeday":"20261214","open_interest":4512}})";
}

// The send time in the frame, or in the price event made from it: its "timestamp" text.
std::int64_t sent_ns_of(std::string_view payload) {
    auto at = payload.find(R"("timestamp":")");
    return at == std::string_view::npos ? 0 : std::strtoll(payload.data() + at + 13, nullptr, 10);
}

// How the server's kernel sends the frames: each in its own segment as it is written, as
// a tick server does (TCP_NODELAY), or coalesced while earlier ones wait for their
// acknowledgement (Nagle's algorithm), which hands a reader many frames per read.
enum class Segments { per_frame, coalesced };

// Serves one stream per connection: waits for the first frame (authentication), answers
// it, then sends `frames` price frames at `rate` per second (0: as fast as it can) and
// reads whatever comes until the connection ends.
class PriceServer {
public:
    std::uint16_t port() const { return server_.port(); }
    void set(int frames, int rate, Segments segments) {
        frames_ = frames;
        rate_ = rate;
        segments_ = segments;
    }

private:
    void stream(vk_bench::LoopbackWsServer::Stream& ws) {
        boost::system::error_code ec;
        beast::flat_buffer buffer;
        ws.next_layer().set_option(tcp::no_delay(segments_ == Segments::per_frame), ec);
        ws.read(buffer, ec);  // the authentication frame
        ws.text(true);
        ws.write(asio::buffer(std::string(R"({"type":"auth","response_code":0})")), ec);
        auto start = Clock::now();
        for (int i = 0; i < frames_ && !ec; ++i) {
            if (rate_ > 0) std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000LL * i / rate_));
            ws.write(asio::buffer(price_frame(i)), ec);
        }
        while (!ec) {
            buffer.consume(buffer.size());
            ws.read(buffer, ec);
        }
    }

    std::atomic<int> frames_{0};
    std::atomic<int> rate_{0};
    std::atomic<Segments> segments_{Segments::per_frame};
    vk_bench::LoopbackWsServer server_{[this](vk_bench::LoopbackWsServer::Stream& ws) { stream(ws); }};
};

natsConnection* connect(const std::string& url) {
    natsConnection* nc = nullptr;
    if (natsConnection_ConnectTo(&nc, url.c_str()) != NATS_OK) throw std::runtime_error("no NATS");
    return nc;
}

// The threads of this process by id.
std::set<std::string> task_ids() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(task.path().filename());
    return ids;
}

// CPU seconds (user and system) of the process's threads whose ids are not in `excluded`.
double cpu_seconds_of_threads_but(const std::set<std::string>& excluded) {
    double ticks = 0;
    for (const auto& id : task_ids()) {
        if (excluded.count(id)) continue;
        std::ifstream in("/proc/self/task/" + id + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto after_name = text.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream fields(text.substr(after_name + 2));
        std::string skipped;
        for (int i = 0; i < 11; ++i) fields >> skipped;  // state … cmajflt
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        ticks += utime + stime;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Loopback {
    vk_test::NatsServer nats;
    PriceServer server;
    natsConnection* watcher = connect(nats.url());
    vk_bench::EventArrivals arrivals{watcher, price_subject, sent_ns_of};
    // Every thread started from here on does the worker's work (or the bare loop's): its
    // NATS client, the session's thread and the publishing pool.
    std::set<std::string> not_the_worker = task_ids();
    vozira_shared::nats::NatsClient client =
        vozira_shared::nats::NatsClient::connect(nats.url(), vk_bench::worker_client_options()).value();
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// One stream through the worker's session, on its own thread, publishing from a pool thread.
void run_session(benchmark::State& state, int frames, int rate, Segments segments) {
    auto& l = loopback();
    l.server.set(frames, rate, segments);
    asio::thread_pool pool{static_cast<std::size_t>(std::atoi(std::getenv("POOL") ? std::getenv("POOL") : "1"))};
    zelk::ZelkSessionSlot slot;
    zelk::ZelkSessionHooks hooks;
    hooks.record_handlers = zelk::build_record_handlers;
    l.arrivals.expect(frames);
    auto cpu = cpu_seconds();
    auto worker_cpu = cpu_seconds_of_threads_but(l.not_the_worker);
    auto began = Clock::now();
    asio::co_spawn(pool,
                   slot.replace({l.client, "token", {"http://127.0.0.1:" + std::to_string(l.server.port()), 0},
                                 pool.get_executor()},
                                hooks, {}),
                   asio::use_future)
        .get();
    bool complete = l.arrivals.wait(std::chrono::seconds(60));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    state.counters["cpu_cores"] = (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - began).count();
    state.counters["frames_per_worker_cpu_s"] = frames / (cpu_seconds_of_threads_but(l.not_the_worker) - worker_cpu);
    asio::co_spawn(pool, slot.stop(), asio::use_future).get();
    if (!complete) state.SkipWithError("events missing");
}

// The peer: the same stream read by a bare Beast loop that publishes each frame with libnats
// at once.
void run_bare(benchmark::State& state, int frames, int rate, Segments segments) {
    auto& l = loopback();
    l.server.set(frames, rate, segments);
    l.arrivals.expect(frames);
    natsConnection* nc = vk_bench::connect_sending_at_once(l.nats.url());
    auto cpu = cpu_seconds();
    auto loop_cpu = thread_cpu_seconds() + cpu_seconds_of_threads_but(l.not_the_worker);
    auto began = Clock::now();
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), l.server.port()});
    ws.handshake("127.0.0.1", "/ws");
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"event":"session:authenticate"})")));
    beast::flat_buffer reply;
    ws.read(reply);  // the authentication reply
    vk_bench::relay_frames(ws, nc, price_subject, frames);
    bool complete = l.arrivals.wait(std::chrono::seconds(60));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    state.counters["cpu_cores"] = (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - began).count();
    // This thread and the libnats threads of its connection (the session's client idles).
    state.counters["frames_per_worker_cpu_s"] =
        frames / (thread_cpu_seconds() + cpu_seconds_of_threads_but(l.not_the_worker) - loop_cpu);
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
    natsConnection_Destroy(nc);
    if (!complete) state.SkipWithError("events missing");
}

void BM_ZelkSessionBurst(benchmark::State& state) {
    for (auto _ : state) run_session(state, burst_frames, 0, Segments::per_frame);
    state.SetItemsProcessed(state.iterations() * burst_frames);
}
void BM_BareBeastNatsBurst(benchmark::State& state) {
    for (auto _ : state) run_bare(state, burst_frames, 0, Segments::per_frame);
    state.SetItemsProcessed(state.iterations() * burst_frames);
}
void BM_ZelkSessionBurstCoalesced(benchmark::State& state) {
    for (auto _ : state) run_session(state, burst_frames, 0, Segments::coalesced);
    state.SetItemsProcessed(state.iterations() * burst_frames);
}
void BM_BareBeastNatsBurstCoalesced(benchmark::State& state) {
    for (auto _ : state) run_bare(state, burst_frames, 0, Segments::coalesced);
    state.SetItemsProcessed(state.iterations() * burst_frames);
}
void count_latencies(benchmark::State& state) {
    const std::pair<const char*, double> percentiles[] = {{"p50_us", 0.5}, {"p90_us", 0.9}, {"p99_us", 0.99}, {"p999_us", 0.999}};
    for (const auto& [name, p] : percentiles) state.counters[name] = loopback().arrivals.percentile_us(p);
}
void BM_ZelkSessionPaced(benchmark::State& state) {
    for (auto _ : state) run_session(state, paced_frames, paced_rate, Segments::per_frame);
    count_latencies(state);
}
void BM_BareBeastNatsPaced(benchmark::State& state) {
    for (auto _ : state) run_bare(state, paced_frames, paced_rate, Segments::per_frame);
    count_latencies(state);
}

BENCHMARK(BM_ZelkSessionBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBeastNatsBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZelkSessionBurstCoalesced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBeastNatsBurstCoalesced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZelkSessionPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBeastNatsPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("VOZIRA_OSTREL", "zelk", 1);
    std::cout << "load average before: " << vk_bench::load_average() << "\n";
    int result = vk_bench::run_against_peers(
        argc, argv, 5,
        {{"price frames/s Zelk session / bare Beast + libnats", "BM_ZelkSessionBurst", "BM_BareBeastNatsBurst",
          "items_per_second", 0.9, ">="},
         {"price frames per worker CPU second Zelk session / bare Beast + libnats", "BM_ZelkSessionBurst",
          "BM_BareBeastNatsBurst", "frames_per_worker_cpu_s", 0.9, ">="},
         {"price frames/s, frames coalesced by the sender, Zelk session / bare Beast + libnats",
          "BM_ZelkSessionBurstCoalesced", "BM_BareBeastNatsBurstCoalesced", "items_per_second", 0.9, ">="},
         {"price frames per worker CPU second, frames coalesced, Zelk session / bare Beast + libnats",
          "BM_ZelkSessionBurstCoalesced", "BM_BareBeastNatsBurstCoalesced", "frames_per_worker_cpu_s", 0.9, ">="},
         {"price frames per worker CPU second at 20k/s Zelk session / bare Beast + libnats", "BM_ZelkSessionPaced",
          "BM_BareBeastNatsPaced", "frames_per_worker_cpu_s", 0.9, ">="},
         {"p50 frame-to-NATS at 20k/s Zelk session / bare Beast + libnats", "BM_ZelkSessionPaced",
          "BM_BareBeastNatsPaced", "p50_us", 1.2, "<="},
         {"p99 frame-to-NATS at 20k/s Zelk session / bare Beast + libnats", "BM_ZelkSessionPaced",
          "BM_BareBeastNatsPaced", "p99_us", 1.2, "<="}});
    std::cout << "load average after: " << vk_bench::load_average() << "\n";
    return result;
}
