// The option math over a chain of 1,092 options (S = 100, strikes 70-130, 1 day to 2 years,
// volatility 5-150 %, calls and puts, r = q = 0 as the desktop prices them), each cost set
// against a floor measured in the same run, with the machine's load:
// (a) price_with_scales (flags 3, scales 252/100) against a bare inline kernel of the same
//     formulas (the A&S normal, no validation, flags, floor or scaling): goal <= 1.25x;
// (b) implied_vol (guess 0.4) on the chain's own prices: each search's time against its own
//     model evaluations (counted) times C_B, one black76_price_greeks call timed in the same
//     rounds (ABAB): goal <= 1.2x at the median and the 99th percentile. Boost.Math's
//     newton_raphson_iterate and a plain bisection on the same prices are printed beside,
//     not as goals, with the iteration counts and how often Brent and the bisection ran;
// (c) a surface lookup against 2 C_B;
// and no allocation per call (operator new counted).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include <boost/math/tools/roots.hpp>

#include "bench/support/peer_ratios.hpp"
#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/engine/surface_engine.hpp"
#include "option-pricing-math/src/iv/solver.hpp"
#include "option-pricing-math/src/models/black76.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

// Out of line, so that no caller sees new's memory reach free() (g++ warns of a mismatch).
[[gnu::noinline]] void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace math = vozira_options_engine_math;
constexpr std::int64_t day_ms = 86'400'000;
constexpr double year_ms = 31'536'000'000.0;

struct ChainOption {
    math::PriceRequest request;
    math::ModelInputs inputs;
    double price = 0;  // the module's own price at the request's volatility
};

const std::vector<ChainOption>& chain() {
    static const std::vector<ChainOption> options = [] {
        std::vector<ChainOption> out;
        for (auto kind : {math::OptionKind::Call, math::OptionKind::Put})
            for (int k = 70; k <= 130; k += 5)
                for (std::int64_t days : {1, 7, 30, 91, 182, 365, 730})
                    for (double vol : {0.05, 0.15, 0.3, 0.5, 0.8, 1.5}) {
                        math::PriceRequest r{math::PricingModel::Black76,
                                             {kind, static_cast<double>(k)},
                                             {100, 0, 0, 0, days * day_ms, math::DayCount::Act365F},
                                             vol,
                                             math::PRICE_FLAG_GREEKS | math::PRICE_FLAG_DIAGNOSTICS};
                        const double t = static_cast<double>(days * day_ms) / year_ms;
                        out.push_back({r, math::ModelInputs::make(kind, 100, k, 0, 0, t),
                                       math::PricingEngine::price_internal(r)->price});
                    }
        return out;
    }();
    return options;
}

double load_1min() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void per_option(benchmark::State& state, std::uint64_t allocated_before) {
    const auto allocated = static_cast<double>(allocations.load() - allocated_before);
    const auto calls = static_cast<double>(chain().size());
    state.counters["s_per_call"] =
        benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = allocated / (calls * static_cast<double>(state.iterations()));
    state.counters["load_1min"] = load_1min();
}

// The floor of (a): the same formulas written out inline, nothing else.
struct Bare {
    double price, delta, gamma, vega, theta, rho;
};

inline Bare bare_kernel(const math::ModelInputs& in, double sigma) {
    const double s = in.underlying, k = in.strike, t = in.t, r = in.rate, q = in.carry;
    const double dq = std::exp(-q * t), dr = std::exp(-r * t), sqrt_t = std::sqrt(t);
    const double d1 = (std::log(s / k) + t * (r - q + sigma * sigma / 2)) / (sigma * sqrt_t), d2 = d1 - sigma * sqrt_t;
    const double pdf = math::normal_pdf(d1), gamma = dq * pdf / (s * sigma * sqrt_t), vega = s * dq * pdf * sqrt_t;
    const double decay = s * dq * pdf * sigma / (2 * sqrt_t);
    if (in.kind == math::OptionKind::Call) {
        const double n1 = math::normal_cdf(d1), n2 = math::normal_cdf(d2);
        return {s * dq * n1 - k * dr * n2, dq * n1, gamma, vega, q * s * dq * n1 - decay - r * k * dr * n2,
                k * t * dr * n2};
    }
    const double n1 = math::normal_cdf(-d1), n2 = math::normal_cdf(-d2);
    return {k * dr * n2 - s * dq * n1, -dq * n1, gamma, vega, r * k * dr * n2 - decay - q * s * dq * n1,
            -k * t * dr * n2};
}

void BM_PriceWithScales(benchmark::State& state) {
    const auto before = allocations.load();
    for (auto _ : state)
        for (const auto& o : chain()) benchmark::DoNotOptimize(math::PricingEngine::price_with_scales(o.request, {252, 100}));
    per_option(state, before);
}
BENCHMARK(BM_PriceWithScales);

void BM_BareKernel(benchmark::State& state) {
    const auto before = allocations.load();
    for (auto _ : state)
        for (const auto& o : chain()) benchmark::DoNotOptimize(bare_kernel(o.inputs, o.request.vol));
    per_option(state, before);
}
BENCHMARK(BM_BareKernel);

// C_B: one black76_price_greeks call, inputs and all.
void BM_Black76PriceGreeks(benchmark::State& state) {
    const auto before = allocations.load();
    for (auto _ : state)
        for (const auto& o : chain()) {
            const auto& in = o.inputs;
            benchmark::DoNotOptimize(math::black76_price_greeks(in.kind, in.underlying, in.strike, in.rate, in.carry,
                                                                o.request.vol, in.t));
        }
    per_option(state, before);
}
BENCHMARK(BM_Black76PriceGreeks);

// A surface of the chain's expiries and strikes, looked up between its strikes and at them.
void BM_SurfaceLookup(benchmark::State& state) {
    math::IvSurface surface;
    const std::int64_t now = 1'000'000;
    for (std::int64_t days : {1, 7, 30, 91, 182, 365, 730})
        for (int k = 70; k <= 130; k += 5) surface.update_direct(days * day_ms, k, 0.2 + k / 1000.0, std::nullopt, now, {});
    const auto before = allocations.load();
    std::size_t found = 0;
    for (auto _ : state)
        for (const auto& o : chain()) {
            const double strike = o.request.option.strike + (o.request.vol < 0.2 ? 2.5 : 0.0);
            found += surface
                         .get_best_iv(o.request.market.expiry_epoch_ms, now, 10'000, strike,
                                      math::SurfaceLookupMode::SmileThenTerm)
                         .has_value();
        }
    benchmark::DoNotOptimize(found);
    per_option(state, before);
}
BENCHMARK(BM_SurfaceLookup);

// (b), outside Google Benchmark: every search is timed on its own.

struct Search {
    std::uint32_t evaluations = 0;
    math::SearchPhases phases;
    std::uint16_t iterations = 0;
};

Search counted_search(const ChainOption& o) {
    Search s;
    auto evaluate = [&](double sigma) {
        ++s.evaluations;
        return math::black76_at(o.inputs, sigma);
    };
    auto out = math::solve_implied_vol(o.inputs, o.price, 0.4, evaluate, &s.phases);
    if (out) s.iterations = out->diagnostics.iterations;
    return s;
}

// This thread's processor time: on a shared machine, the wall clock also counts the time
// other processes held the core.
double thread_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds per call of `f` for each option of the chain, repeated `repeats` times each.
template <class F>
std::vector<double> seconds_each(F&& f, int repeats) {
    std::vector<double> out;
    for (const auto& o : chain()) {
        const double start = thread_seconds();
        for (int i = 0; i < repeats; ++i) benchmark::DoNotOptimize(f(o));
        out.push_back((thread_seconds() - start) / repeats);
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

double boost_newton(const ChainOption& o) {
    std::uintmax_t iterations = 100;
    return boost::math::tools::newton_raphson_iterate(
        [&o](double sigma) {
            const auto v = math::black76_at(o.inputs, sigma);
            return std::pair(v.price - o.price, v.vega);
        },
        0.4, math::iv_min, math::iv_max, 30, iterations);
}

double plain_bisection(const ChainOption& o) {
    const double tol = 0.000001 * std::max(o.price, 1.0);
    double lo = math::iv_min, hi = math::iv_max;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2, f = math::black76_at(o.inputs, mid).price - o.price;
        if (std::fabs(f) < tol) return mid;
        (f < 0 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

void report_searches(int rounds) {
    const auto& options = chain();
    std::vector<Search> searches;
    for (const auto& o : options) searches.push_back(counted_search(o));

    const auto before = allocations.load();
    for (const auto& o : options) benchmark::DoNotOptimize(math::PricingEngine::implied_vol(o.request, o.price, 0.4));
    const auto allocs = allocations.load() - before;

    // ABAB: C_B and the searches in alternating rounds; each search's ratio is its median.
    std::vector<std::vector<double>> ratios(options.size());
    std::vector<double> c_b_rounds, ours_rounds, newton_rounds, bisection_rounds;
    for (int round = 0; round < rounds; ++round) {
        const double c_b = mean(seconds_each(
            [](const ChainOption& o) {
                const auto& in = o.inputs;
                return math::black76_price_greeks(in.kind, in.underlying, in.strike, in.rate, in.carry, o.request.vol,
                                                  in.t);
            },
            50));
        const auto ours = seconds_each(
            [](const ChainOption& o) { return math::PricingEngine::implied_vol(o.request, o.price, 0.4); }, 20);
        for (std::size_t i = 0; i < options.size(); ++i)
            ratios[i].push_back(ours[i] / (searches[i].evaluations * c_b));
        c_b_rounds.push_back(c_b);
        ours_rounds.push_back(mean(ours));
        newton_rounds.push_back(mean(seconds_each(boost_newton, 20)));
        bisection_rounds.push_back(mean(seconds_each(plain_bisection, 20)));
    }
    // A price the search refuses before evaluating anything (0, deep out of the money)
    // has no evaluations to be measured against.
    std::vector<double> per_search;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (searches[i].evaluations) per_search.push_back(percentile(ratios[i], 0.5));

    std::map<std::string, int> histogram;
    int brent = 0, bisection = 0;
    for (const auto& s : searches) {
        brent += s.phases.brent > 0;
        bisection += s.phases.halvings > 0;
        const auto i = s.iterations;
        histogram[i <= 5 ? "a 1-5" : i <= 10 ? "b 6-10" : i <= 100 ? "c 11-100" : i <= 200 ? "d 101-200" : "e >200"]++;
    }
    const double n = static_cast<double>(options.size());
    std::printf("\nimplied_vol over %zu options, %d rounds (load %.2f):\n", options.size(), rounds, load_1min());
    std::printf("  C_B (black76_price_greeks): %.1f ns; a search: %.1f ns mean\n", percentile(c_b_rounds, 0.5) * 1e9,
                percentile(ours_rounds, 0.5) * 1e9);
    std::printf("  search / (its evaluations x C_B) over %zu searches: median %.3f (goal <= 1.2), p99 %.3f (goal <= 1.2)\n",
                per_search.size(), percentile(per_search, 0.5), percentile(per_search, 0.99));
    std::printf("  Brent ran in %.1f %%, the bisection in %.1f %% of the searches\n", 100 * brent / n,
                100 * bisection / n);
    std::printf("  iterations:");
    for (const auto& [bucket, count] : histogram) std::printf(" %s: %d;", bucket.c_str() + 2, count);
    std::printf("\n  peers on the same prices (not goals): Boost.Math newton_raphson_iterate %.1f ns (ours / it %.2f),"
                " plain bisection %.1f ns (ours / it %.2f)\n",
                percentile(newton_rounds, 0.5) * 1e9, percentile(ours_rounds, 0.5) / percentile(newton_rounds, 0.5),
                percentile(bisection_rounds, 0.5) * 1e9,
                percentile(ours_rounds, 0.5) / percentile(bisection_rounds, 0.5));
    std::printf("  allocations in %zu searches: %llu\n", options.size(), static_cast<unsigned long long>(allocs));
}

}  // namespace

int main(int argc, char** argv) {
    chain();
    vk_bench::run_against_peers(
        argc, argv, 9,
        {{"price_with_scales / bare kernel", "BM_PriceWithScales", "BM_BareKernel", "s_per_call", 1.25, "<="},
         {"surface lookup / C_B", "BM_SurfaceLookup", "BM_Black76PriceGreeks", "s_per_call", 2.0, "<="}});
    report_searches(7);
    return 0;
}
