// CQG order statuses into `Order` JSON, against a floor in the same run: 5,000 decoded
// statuses, each mapped, hydrated from the order before it and written (the session's path
// without its NATS publish), against nlohmann-json building the same records from the same
// statuses and dumping them; and the same path with every status naming a contract the
// session does not know (keyed from its metadata) over a cache of 10,000 contracts,
// against the resolved case.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/cqg/domain/orders.hpp"

namespace {

using namespace ostrel::adapters::cqg;

constexpr int status_count = 5'000;
constexpr std::uint32_t resolved_id = 1, cache_size = 10'000;

// The session's contracts: 10,000 of 100 products on 10 exchanges, and the one the resolved statuses name.
ResolvedContractCache contracts() {
    ResolvedContractCache cache;
    for (std::uint32_t id = 1; id <= cache_size; ++id) {
        ResolvedContract c{"EX" + std::to_string(id % 10) + "\\P" + std::to_string(id % 100) + "\\2026" +
                               (id % 12 < 9 ? "0" : "") + std::to_string(id % 12 + 1),
                           "SYM" + std::to_string(id), "", 0.01, 0.25, id, 2};
        auto key = c.canonical_symbol;
        remember_resolved_contract(cache, key, std::move(c));
    }
    return cache;
}

// Statuses of 1,000 order chains, five each, on `contract_id`; unknown contracts carry their metadata.
std::vector<cqg_ws_envelope::OrderStatus> statuses(std::uint32_t contract_id, bool with_metadata) {
    std::vector<cqg_ws_envelope::OrderStatus> out(status_count);
    for (int i = 0; i < status_count; ++i) {
        auto& s = out[static_cast<std::size_t>(i)];
        const auto chain = std::to_string(i % 1000);
        s.set_order_id("O" + chain);
        s.set_chain_order_id("C" + chain);
        s.set_exec_order_id("X" + chain);
        s.set_status(i < 1000 ? 1 : 3);
        s.set_account_id(11);
        s.set_entered_by_user("trader");
        s.mutable_status_utc_timestamp()->set_seconds(1'767'225'600 + i);
        s.mutable_submission_utc_timestamp()->set_seconds(1'767'225'600);
        auto& o = *s.mutable_order();
        o.set_contract_id(contract_id + static_cast<std::uint32_t>(i % 7));
        o.set_cl_order_id("trader|" + chain);
        o.set_side(1 + i % 2);
        o.set_order_type(2);
        o.set_duration(1);
        o.set_scaled_limit_price(42'550 + i % 40);
        o.mutable_qty()->set_significand(3);
        o.set_open_close_instruction(1);
        o.set_speculation_type(1);
        if (!with_metadata) continue;
        auto& m = *s.add_contract_metadata();
        m.set_contract_id(o.contract_id());
        m.set_contract_symbol("F.US.P" + std::to_string(i % 100) + "Z26");
        m.set_correct_price_scale(0.01);
        m.set_tick_size(0.25);
    }
    return out;
}

const AccountMap accounts{{11, "SIM-ACC-1"}};

void map_and_write(benchmark::State& state, std::uint32_t contract_id, bool with_metadata) {
    const auto cache = contracts();
    const auto input = statuses(contract_id, with_metadata);
    std::size_t bytes = 0;
    for (auto _ : state) {
        CqgOrderRoutingState routes;
        for (const auto& status : input) {
            auto stable = routes.stable_client_order_id_for_status(status);
            auto mapped = map_order_status(status, cache, accounts, *stable);
            routes.upsert(std::move(mapped->route));
            auto text = vozira_shared::json::write_text(routes.hydrate_and_upsert_order(std::move(mapped->order)));
            bytes += text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * status_count);
    benchmark::DoNotOptimize(bytes);
}

void BM_OursResolved(benchmark::State& state) { map_and_write(state, resolved_id, false); }
void BM_OursUnknownWithMetadata(benchmark::State& state) { map_and_write(state, cache_size + 1, true); }

// The floor: the same members read from each status into a nlohmann object and dumped.
void BM_NlohmannResolved(benchmark::State& state) {
    const auto cache = contracts();
    const auto input = statuses(resolved_id, false);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& s : input) {
            const auto& o = s.order();
            const auto& contract = cache.resolved_by_contract_id.at(o.contract_id());
            nlohmann::json order{{"contract_id", contract.canonical_symbol},
                                 {"user_id", s.entered_by_user()},
                                 {"trader_account", accounts.at(s.account_id())},
                                 {"order_id", s.exec_order_id()},
                                 {"broker_order_id", s.order_id()},
                                 {"side", o.side() == 1 ? "buy" : "sell"},
                                 {"qty", static_cast<double>(o.qty().significand())},
                                 {"price", static_cast<double>(o.scaled_limit_price()) * contract.correct_price_scale},
                                 {"order_type", "limit"},
                                 {"time_in_force", "day"},
                                 {"status", s.status() == 1 ? "sent" : "working"},
                                 {"status_code", s.status()},
                                 {"lots", o.qty().significand()},
                                 {"client_order_id", o.cl_order_id()},
                                 {"exchange_update_time", std::to_string(s.status_utc_timestamp().seconds())},
                                 {"latency", nlohmann::json::object()}};
            auto text = order.dump();
            bytes += text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * status_count);
    benchmark::DoNotOptimize(bytes);
}

BENCHMARK(BM_OursResolved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursUnknownWithMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannResolved)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = vk_bench::run_against_peers(
        argc, argv, 5,
        {{"5,000 statuses mapped and written / nlohmann building and dumping them", "BM_OursResolved",
          "BM_NlohmannResolved", "items_per_second", 3, ">="},
         {"unknown contracts with metadata over 10,000 contracts / resolved", "BM_OursUnknownWithMetadata",
          "BM_OursResolved", "items_per_second", 0.5, ">="}});
    if (double load[1]; ::getloadavg(load, 1) == 1) std::printf("load average (1 min): %.2f\n", load[0]);
    return status;
}
