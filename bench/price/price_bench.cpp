// The desktop's price path, per event: read the body (a Zelk envelope or a CQG bare
// price), snap its prices to the contract's tick size and write it back, against
// nlohmann-json on the same bodies. Then tick snapping alone against plain double
// rounding, after checking it bit for bit against a slow exact reference.
//
// Goals: at least 1,000,000 events per second through read + normalise + write, at
// least 5 times nlohmann's speed, and snapping at most 8 times the cost of plain
// rounding. A miss is printed, not fatal: timings depend on the machine. A snapping
// mismatch against the reference is fatal.
//
// --verify_cases=N sets how many random cases the reference check runs (1,000,000).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/full_price.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/utils/tick_size.hpp"
#include "tests/support/exact_snap.hpp"

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;
using vozira_shared::nats::nats_payload::ostrel::MarketDataPriceEnvelope;
using exact_snap::make_snap_cases;
using exact_snap::reference_snap;
using exact_snap::SnapCase;
using vozira_shared::nats::nats_payload::ostrel::read_price_event;
using vozira_shared::utils::snap_to_tick_size;

constexpr double tick_size = 0.25;

// ---------------------------------------------------------------------------------------
// The bodies: 256 price updates of one contract around 5000, every member present, as the
// Zelk worker (envelope) and the CQG worker (bare price) publish them.

std::vector<std::string> make_bodies(bool enveloped) {
    std::mt19937_64 rng(42);
    std::vector<std::string> bodies;
    for (int i = 0; i < 256; ++i) {
        MarketDataPrice p = vk_bench::full_price(R"(CME\ES\202503)", rng);
        *p.latency.zelk_received_ms += i;
        *p.latency.sent_to_nats_ms += i;
        p.volume += i;
        bodies.push_back(enveloped ? json::write_text(MarketDataPriceEnvelope{p, 2}) : json::write_text(p));
    }
    return bodies;
}

const std::vector<std::string>& bodies(bool enveloped) {
    static const auto zelk = make_bodies(true);
    static const auto cqg = make_bodies(false);
    return enveloped ? zelk : cqg;
}

// ---------------------------------------------------------------------------------------
// Ours

// Reads, normalises and writes one event; the envelope is written back as it came.
bool ours(std::string_view body, std::string& out, bool normalise = true) {
    auto event = read_price_event(body);
    if (!event) return false;
    if (normalise) event->price.normalize_price_fields_to_tick_size(tick_size);
    out.clear();
    if (event->price_decimals) json::append_text(out, *event);
    else json::append_text(out, event->price);
    return true;
}

void BM_Ours(benchmark::State& state, bool enveloped) {
    const auto& all = bodies(enveloped);
    std::string out;
    for (const auto& b : all)
        if (!ours(b, out)) return state.SkipWithError("a body did not read");
    std::size_t i = 0;
    for (auto _ : state) {
        ours(all[i++ % all.size()], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The codec's share of the work: the same without the twelve snaps.
void BM_OursWithoutSnapping(benchmark::State& state, bool enveloped) {
    const auto& all = bodies(enveloped);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        ours(all[i++ % all.size()], out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ---------------------------------------------------------------------------------------
// nlohmann-json: the same bodies parsed and written back, and the same whole work (the
// record taken out of the parsed document, normalised, put back and written).

void BM_NlohmannParseDump(benchmark::State& state, bool enveloped) {
    const auto& all = bodies(enveloped);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string out = nlohmann::json::parse(all[i++ % all.size()]).dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <class T>
std::optional<T> optional_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<T>();
}

MarketDataPrice price_from(const nlohmann::json& j) {
    MarketDataPrice p;
    p.contract_id = j.at("contract_id").get<std::string>();
    if (auto latency = j.find("latency"); latency != j.end()) {
        p.latency.zelk_received_ms = optional_member<std::uint64_t>(*latency, "zelk_received_ms");
        p.latency.sent_to_nats_ms = optional_member<std::uint64_t>(*latency, "sent_to_nats_ms");
    }
    p.last_price = j.at("last_price").get<double>();
    p.change = j.at("change").get<double>();
    p.volume = j.at("volume").get<std::uint64_t>();
    p.last_vol = optional_member<std::uint64_t>(j, "last_vol");
    for (auto [key, field] : {std::pair{"bid_price", &p.bid_price}, {"offer_price", &p.offer_price},
                              {"open", &p.open}, {"close", &p.close}, {"high", &p.high}, {"low", &p.low},
                              {"limit_up", &p.limit_up}, {"limit_down", &p.limit_down},
                              {"prev_settlement", &p.prev_settlement}, {"settlement", &p.settlement}})
        *field = optional_member<double>(j, key);
    p.bid_volume = optional_member<std::uint64_t>(j, "bid_volume");
    p.offer_volume = optional_member<std::uint64_t>(j, "offer_volume");
    p.open_interest = optional_member<std::uint64_t>(j, "open_interest");
    p.trading_day = optional_member<std::string>(j, "trading_day");
    p.timestamp = optional_member<std::string>(j, "timestamp");
    p.instrument_status_value = optional_member<std::int32_t>(j, "instrument_status_value");
    p.instrument_status = optional_member<bool>(j, "instrument_status");
    return p;
}

template <class T>
nlohmann::json or_null(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

nlohmann::json price_to(const MarketDataPrice& p) {
    nlohmann::json latency = nlohmann::json::object();
    if (p.latency.zelk_received_ms) latency["zelk_received_ms"] = *p.latency.zelk_received_ms;
    if (p.latency.sent_to_nats_ms) latency["sent_to_nats_ms"] = *p.latency.sent_to_nats_ms;
    return {{"contract_id", p.contract_id},
            {"latency", latency},
            {"last_price", p.last_price},
            {"change", p.change},
            {"volume", p.volume},
            {"last_vol", or_null(p.last_vol)},
            {"bid_price", or_null(p.bid_price)},
            {"offer_price", or_null(p.offer_price)},
            {"bid_volume", or_null(p.bid_volume)},
            {"offer_volume", or_null(p.offer_volume)},
            {"open", or_null(p.open)},
            {"close", or_null(p.close)},
            {"high", or_null(p.high)},
            {"low", or_null(p.low)},
            {"limit_up", or_null(p.limit_up)},
            {"limit_down", or_null(p.limit_down)},
            {"prev_settlement", or_null(p.prev_settlement)},
            {"settlement", or_null(p.settlement)},
            {"open_interest", or_null(p.open_interest)},
            {"trading_day", or_null(p.trading_day)},
            {"timestamp", or_null(p.timestamp)},
            {"instrument_status_value", or_null(p.instrument_status_value)},
            {"instrument_status", or_null(p.instrument_status)}};
}

void BM_NlohmannSameWork(benchmark::State& state, bool enveloped) {
    const auto& all = bodies(enveloped);
    std::size_t i = 0;
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(all[i++ % all.size()]);
        bool envelope = doc.contains("price");
        MarketDataPrice p = price_from(envelope ? doc["price"] : doc);
        p.normalize_price_fields_to_tick_size(tick_size);
        nlohmann::json out = price_to(p);
        if (envelope) out = {{"price", std::move(out)}, {"price_decimals", doc["price_decimals"]}};
        std::string text = out.dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

bool same(std::optional<double> a, std::optional<double> b) {
    if (!a || !b) return !a && !b;
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

std::string describe(std::optional<double> v) {
    if (!v) return "none";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", *v);
    return text;
}

// The number of cases where the snap differs from the reference, the first few printed.
std::size_t verify_snapping(std::size_t count) {
    std::size_t mismatches = 0;
    for (const auto& c : make_snap_cases(count, 7)) {
        auto ours = snap_to_tick_size(c.price, c.tick);
        auto exact = reference_snap(c.price, c.tick);
        if (same(ours, exact)) continue;
        if (++mismatches <= 10)
            std::printf("snap mismatch: price %.17g tick %.17g: ours %s, reference %s\n", c.price, c.tick,
                        describe(ours).c_str(), describe(exact).c_str());
    }
    return mismatches;
}

const std::vector<SnapCase>& timed_snap_cases() {
    static const auto cases = [] {
        auto all = make_snap_cases(8192, 11);
        // Time what the tick path meets: finite prices near their grid.
        std::erase_if(all, [](const SnapCase& c) { return !std::isfinite(c.price) || std::fabs(c.price) > 1e9; });
        return all;
    }();
    return cases;
}

// Prices as brokers quote them: up to four decimals, on and off the grid of a common tick.
const std::vector<SnapCase>& quoted_snap_cases() {
    static const auto cases = [] {
        static constexpr double ticks[] = {0.25, 0.5, 0.01, 0.05, 0.1, 0.2, 1, 5, 0.001, 0.0001, 0.125, 0.005};
        std::mt19937_64 rng(13);
        std::vector<SnapCase> quoted;
        for (int i = 0; i < 8192; ++i) {
            int decimals = static_cast<int>(rng() % 5);
            double price = static_cast<double>(rng() % 10000000) / std::pow(10.0, decimals);
            quoted.push_back({price, ticks[rng() % std::size(ticks)]});
        }
        return quoted;
    }();
    return cases;
}

// One contract's stream, as a price record snaps it: one tick, prices near each other,
// mostly on the grid, some a cent off.
const std::vector<SnapCase>& streamed_snap_cases() {
    static const auto cases = [] {
        std::mt19937_64 rng(17);
        std::vector<SnapCase> streamed;
        for (int i = 0; i < 8192; ++i) {
            double price = 5000 + static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 4;
            if (rng() % 4 == 0) price += 0.01;
            streamed.push_back({price, tick_size});
        }
        return streamed;
    }();
    return cases;
}

using SnapCases = const std::vector<SnapCase>& (*)();

void BM_Snap(benchmark::State& state, SnapCases which) {
    const auto& cases = which();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& c = cases[i++ % cases.size()];
        benchmark::DoNotOptimize(snap_to_tick_size(c.price, c.tick));
    }
}

// The naive snap in binary floating point, which gets halves such as 100.175 on a 0.05
// grid wrong: the cost the exact snap is measured against.
void BM_PlainRounding(benchmark::State& state, SnapCases which) {
    const auto& cases = which();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& c = cases[i++ % cases.size()];
        benchmark::DoNotOptimize(std::round(c.price / c.tick) * c.tick);
    }
}

BENCHMARK_CAPTURE(BM_Ours, zelk_envelope, true);
BENCHMARK_CAPTURE(BM_Ours, cqg_bare_price, false);
BENCHMARK_CAPTURE(BM_OursWithoutSnapping, zelk_envelope, true);
BENCHMARK_CAPTURE(BM_OursWithoutSnapping, cqg_bare_price, false);
BENCHMARK_CAPTURE(BM_NlohmannParseDump, zelk_envelope, true);
BENCHMARK_CAPTURE(BM_NlohmannParseDump, cqg_bare_price, false);
BENCHMARK_CAPTURE(BM_NlohmannSameWork, zelk_envelope, true);
BENCHMARK_CAPTURE(BM_NlohmannSameWork, cqg_bare_price, false);
BENCHMARK_CAPTURE(BM_Snap, mixed, &timed_snap_cases);
BENCHMARK_CAPTURE(BM_PlainRounding, mixed, &timed_snap_cases);
BENCHMARK_CAPTURE(BM_Snap, quoted, &quoted_snap_cases);
BENCHMARK_CAPTURE(BM_PlainRounding, quoted, &quoted_snap_cases);
BENCHMARK_CAPTURE(BM_Snap, streamed, &streamed_snap_cases);
BENCHMARK_CAPTURE(BM_PlainRounding, streamed, &streamed_snap_cases);

// ---------------------------------------------------------------------------------------
// Results

// The console output as usual, keeping each benchmark's real time per iteration (the
// median when repeated).
class TimeKeeper : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || median))
                nanoseconds_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    std::optional<double> ns(const std::string& name) const {
        auto it = nanoseconds_.find(name);
        return it == nanoseconds_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, double> nanoseconds_;
};

void print_goals(const TimeKeeper& times) {
    std::printf("\n%-48s %10s %8s  %s\n", "goal", "measured", "target", "");
    auto line = [](const char* label, std::optional<double> measured, double target, bool at_least) {
        if (!measured) return std::printf("%-48s %10s\n", label, "not run"), void();
        bool met = at_least ? *measured >= target : *measured <= target;
        std::printf("%-48s %10.2f %8.2f  %s\n", label, *measured, target, met ? "PASS" : "MISS");
    };
    auto ratio = [](std::optional<double> a, std::optional<double> b) -> std::optional<double> {
        if (!a || !b) return std::nullopt;
        return *a / *b;
    };
    for (std::string form : {"zelk_envelope", "cqg_bare_price"}) {
        auto ours = times.ns("BM_Ours/" + form);
        std::string label = form + ": million events per second";
        line(label.c_str(), ours ? std::optional(1e3 / *ours) : std::nullopt, 1.0, true);
        label = form + ": x nlohmann parse + dump";
        line(label.c_str(), ratio(times.ns("BM_NlohmannParseDump/" + form), ours), 5.0, true);
        label = form + ": x nlohmann doing the same work";
        line(label.c_str(), ratio(times.ns("BM_NlohmannSameWork/" + form), ours), 5.0, true);
    }
    for (std::string set : {"mixed", "quoted", "streamed"})
        line(("snap (" + set + " prices): cost in plain roundings").c_str(),
             ratio(times.ns("BM_Snap/" + set), times.ns("BM_PlainRounding/" + set)), 8.0, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t cases = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--verify_cases=", 15) == 0) {
            cases = std::strtoull(argv[i] + 15, nullptr, 10);
            for (int j = i--; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
        }
    }
    std::size_t mismatches = verify_snapping(cases);
    std::printf("snap against the exact reference: %zu random cases, %zu mismatches\n\n", cases, mismatches);
    if (mismatches) return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimeKeeper times(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                           : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    print_goals(times);
    return 0;
}
