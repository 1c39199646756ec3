// The order audit trail, each against a peer or a bare floor in the same run:
// - read-back: 50,000 lines in three day files read into events (strictly: duplicate
//   members, number kinds, required fields) and held, against nlohmann-json parsing the
//   same lines into trees it holds (it checks less and builds no record); goal:
//   nlohmann/ours >= 3;
// - append: one event's line appended to its day file (open, append, close, with the torn
//   line check), against a bare loop making the same calls with the same ready lines;
//   goal: bare/ours >= 0.8;
// - producer: `append_event` as an order listener calls it (numbered, kept, handed to the
//   writer without waiting; no page listening), against a bare locked queue push of the
//   same event; goal: ours/bare <= 1.5.
// - order updates: a burst of 10,000 worker updates through the order service (stored,
//   audited to the day files, matched against the alerts; no page listening), against the
//   producer's append alone for the same count; goal: at least 10,000 updates/s, the
//   writer's queue never making the listener wait.
// - snapshot: `order_audit_snapshot {}` over the 50,000 kept events as the command answers
//   it (the empty filter read, the held events selected and copied, the answer written),
//   against the codec writing the same snapshot already built; goal: ours/bare <= 1.2.
// Each prints its ratio with the machine's load.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/bench_folder.hpp"
#include "desktop/services/orders_services/order_audit_files.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "desktop/services/orders_services/order_service.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;
namespace orders = vozira_kelvo::services::orders_services;
using vozira_kelvo::dtos::orders_dtos::OrderAuditEvent;
using vozira_kelvo::dtos::orders_dtos::OrderAuditEventInput;
using Clock = std::chrono::steady_clock;

fs::path bench_folder() {
    static const fs::path folder = vk_bench::bench_folder("vk-audit-bench");
    return folder;
}

constexpr std::uint64_t day_ms = 86'400'000;

// An order update's event as the trail holds it.
OrderAuditEventInput input(std::uint64_t n, std::uint64_t ms) {
    OrderAuditEventInput in;
    in.audit_id = "order-update:A" + std::to_string(n) + ":C" + std::to_string(n) +
                  ":working:2025-03-07 10:00:00:content-0123456789abcdef";
    in.timestamp_ms = ms;
    in.action = "update";
    in.status = "working";
    in.source = "ostrel";
    in.entry_point = "ostrel";
    in.request_channel = "websocket_order_update";
    in.account = "ACC1";
    in.router = "zelk";
    in.order_id = "A" + std::to_string(n);
    in.client_order_id = "C" + std::to_string(n);
    in.symbol = "X\\FUT\\20250321";
    in.side = "buy";
    in.order_type = "limit";
    in.qty = 2.0;
    in.price = 12.5;
    in.correlation_id = in.client_order_id;
    return in;
}

void report(benchmark::State& state, const char* ratio, double value) {
    state.counters[ratio] = value;
    if (double load[1]; ::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

double per_run(Clock::duration d, benchmark::State& state) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
}

void BM_ReadBack50000Lines(benchmark::State& state) {
    const auto folder = bench_folder() / "read-back";
    const auto now = vozira_shared::utils::now_millis();
    std::uint64_t n = 0;
    orders::OrderAuditAppender appender(folder);
    for (int day = 2; day >= 0; --day) {
        const auto ms = now - static_cast<std::uint64_t>(day) * day_ms;
        for (int i = 0; i < (day == 0 ? 16'666 : 16'667); ++i, ++n)
            if (!appender.append(OrderAuditEvent(n, input(n, ms)), now)) std::abort();
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    Clock::duration ours{}, peer{}, decode{};
    for (auto _ : state) {
        auto decoding = Clock::now();
        for (const auto& line : lines) benchmark::DoNotOptimize(json::read_text<OrderAuditEvent>(line));
        decode += Clock::now() - decoding;
        auto start = Clock::now();
        auto events = orders::read_recent_order_audit_events_from_dir(folder, orders::order_audit_read_cap);
        auto middle = Clock::now();
        // Read back means held: the peer keeps its trees as the trail keeps its events.
        std::vector<nlohmann::json> trees;
        for (const auto& file : files) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) trees.push_back(nlohmann::json::parse(line));
        }
        const auto parsed = trees.size();
        peer += Clock::now() - middle;
        ours += middle - start;
        std::size_t read = 0;
        for (const auto& file : events) read += file.size();
        if (read != 50'000) state.SkipWithError("not every line was read back");
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["ours_ms"] = per_run(ours, state) / 1000;
    state.counters["nlohmann_ms"] = per_run(peer, state) / 1000;
    // Decoding the lines alone, already in memory: what the files and the ring add.
    state.counters["ours_decode_ms"] = per_run(decode, state) / 1000;
    report(state, "nlohmann/ours", per_run(peer, state) / per_run(ours, state));
}

void BM_AppendLine(benchmark::State& state) {
    const auto folder = bench_folder() / "append";
    const auto bare_file = bench_folder() / "bare.jsonl";
    const auto now = vozira_shared::utils::now_millis();
    const OrderAuditEvent event(1, input(1, now));
    const auto line = json::write_text(event) + "\n";
    orders::OrderAuditAppender appender(folder);
    Clock::duration ours{}, bare{};
    for (auto _ : state) {
        auto start = Clock::now();
        auto written = appender.append(event, now);
        auto middle = Clock::now();
        int fd = ::open(bare_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
        ::close(fd);
        bare += Clock::now() - middle;
        ours += middle - start;
        if (!written) state.SkipWithError("an append failed");
    }
    state.counters["ours_us"] = per_run(ours, state);
    state.counters["bare_us"] = per_run(bare, state);
    report(state, "bare/ours", per_run(bare, state) / per_run(ours, state));
}

// A shell with no page listening: the event bus writes nothing.
struct NoListener final : vozira_kelvo::app::PageEvents {
    void emit(std::string_view, const vozira_kelvo::app::EventPayload&) override {}
};

// What a bare hand-over to a writer thread costs: a locked queue and a wake-up.
struct BareChannel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<OrderAuditEvent> queue;
    void push(OrderAuditEvent event) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(event));
        wake.notify_one();
    }
};

void BM_ProducerAppend(benchmark::State& state) {
    constexpr std::size_t batch = 2'000;  // below the writer's 4,096 places: nothing is dropped
    NoListener events;
    vozira_kelvo::app::AppPaths paths;
    paths.app_data_dir = bench_folder() / "producer";
    vozira_kelvo::app::AppHandle app(paths, nullptr, &events);
    const auto now = vozira_shared::utils::now_millis();
    std::vector<OrderAuditEventInput> inputs;
    for (std::size_t i = 0; i < batch; ++i) inputs.push_back(input(i, now));
    Clock::duration ours{}, bare{};
    std::uint64_t round = 0;
    for (auto _ : state) {
        vozira_kelvo::state::OrderAuditState trail;
        auto service = std::make_unique<orders::OrderAuditService>(app, trail);
        for (auto& in : inputs) in.audit_id.replace(0, in.audit_id.find(':'), "round" + std::to_string(round));
        ++round;
        BareChannel channel;
        auto start = Clock::now();
        for (const auto& in : inputs) benchmark::DoNotOptimize(service->append_event(in));
        auto middle = Clock::now();
        for (std::size_t i = 0; i < batch; ++i) channel.push(OrderAuditEvent(i, inputs[i]));
        bare += Clock::now() - middle;
        ours += middle - start;
        state.PauseTiming();
        service.reset();  // the writer drains before the next round
        state.ResumeTiming();
    }
    const double per_event = static_cast<double>(batch);
    state.counters["ours_ns"] = per_run(ours, state) * 1000 / per_event;
    state.counters["bare_ns"] = per_run(bare, state) * 1000 / per_event;
    report(state, "ours/bare", per_run(ours, state) / per_run(bare, state));
}

void BM_OrderUpdateBurst(benchmark::State& state) {
    constexpr std::size_t burst = 10'000;
    NoListener events;
    vozira_kelvo::app::AppPaths paths;
    paths.app_data_dir = bench_folder() / "updates";
    vozira_kelvo::app::AppHandle app(paths, nullptr, &events);
    const auto now = vozira_shared::utils::now_millis();
    std::vector<vozira_shared::nats::nats_payload::ostrel::Order> updates(burst);
    std::vector<OrderAuditEventInput> inputs;
    for (std::size_t i = 0; i < burst; ++i) {
        updates[i].contract_id = "X\\FUT\\20250321";
        updates[i].client_order_id = "C" + std::to_string(i % 500);
        updates[i].order_id = "A" + std::to_string(i % 500);
        updates[i].status = vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus::working;
        updates[i].qty = static_cast<double>(i);
        inputs.push_back(input(i, now));
    }
    Clock::duration ours{}, producer{};
    for (auto _ : state) {
        vozira_kelvo::state::OrderState orders;
        vozira_kelvo::state::OrderAuditState trail, producer_trail;
        vozira_kelvo::state::OrderAlertState alert_state;
        vozira_kelvo::state::SettingsState settings;
        auto audit = std::make_unique<orders::OrderAuditService>(app, trail);
        auto producer_audit = std::make_unique<orders::OrderAuditService>(app, producer_trail);
        orders::OrderAlertService alerts(app, alert_state, orders, settings);
        orders::OrderService service(app, orders, *audit, alerts);
        auto start = Clock::now();
        for (const auto& update : updates) service.handle_order_tick_with_router(update, "zelk");
        auto middle = Clock::now();
        for (const auto& in : inputs) benchmark::DoNotOptimize(producer_audit->append_event(in));
        producer += Clock::now() - middle;
        ours += middle - start;
        state.PauseTiming();
        audit.reset();
        producer_audit.reset();
        state.ResumeTiming();
    }
    const double seconds = std::chrono::duration<double>(ours).count() / static_cast<double>(state.iterations());
    state.counters["updates_per_s"] = static_cast<double>(burst) / seconds;
    state.counters["ours_ns"] = per_run(ours, state) * 1000 / burst;
    state.counters["producer_ns"] = per_run(producer, state) * 1000 / burst;
    report(state, "ours/producer", per_run(ours, state) / per_run(producer, state));
}

void BM_SnapshotCommand(benchmark::State& state) {
    vozira_kelvo::state::OrderAuditState trail;
    const auto now = vozira_shared::utils::now_millis();
    for (std::uint64_t n = 0; n < orders::order_audit_read_cap; ++n) trail.append(input(n, now + n));
    // The floor: the codec writing the same events held as plain records.
    const auto kept = trail.snapshot({});
    std::vector<vozira_kelvo::dtos::orders_dtos::OrderAuditEvent> built;
    for (const auto& event : kept.events) built.push_back(*event);
    const auto last_seq = std::to_string(kept.last_seq);
    Clock::duration ours{}, bare{};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto filter = json::read_text<vozira_kelvo::dtos::orders_dtos::OrderAuditFilter>("{}");
        if (!filter) std::abort();
        const auto answer = "{\"result\":" + json::write_text(trail.snapshot(*filter)) + "}";
        auto middle = Clock::now();
        const auto floor = "{\"result\":{\"lastSeq\":" + last_seq + ",\"events\":" + json::write_text(built) + "}}";
        bare += Clock::now() - middle;
        ours += middle - start;
        bytes = answer.size();
        benchmark::DoNotOptimize(floor.data());
    }
    state.counters["ours_ms"] = per_run(ours, state) / 1000;
    state.counters["codec_ms"] = per_run(bare, state) / 1000;
    state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
    report(state, "ours/codec", std::chrono::duration<double>(ours) / std::chrono::duration<double>(bare));
}

BENCHMARK(BM_ReadBack50000Lines)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLine)->Iterations(5'000);
BENCHMARK(BM_ProducerAppend)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderUpdateBurst)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotCommand)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return 0;
}
