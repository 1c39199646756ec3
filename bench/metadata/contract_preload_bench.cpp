// The contract preload after a sign-in: 2,000 products in 167 batches of at most 12, through
// the real `Ostrel` worker signed in to the Zelk simulator, the contracts stored in the
// cache; against the same 167 requests sent one after another by a bare libnats loop to the
// same worker in the same run (no reading, no storing). Wall time per whole preload.
//
// Goal: the preload at most 1.15 times the bare loop's time. A miss is printed, not fatal:
// timings depend on the machine (the load average heads the table).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "bench/support/request_latency.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "tests/desktop/metadata_services_fixture.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/support/zelk_sim.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace metadata = vozira_kelvo::services::metadata_services;

constexpr int bulk_products = 2000;
const std::string worker_prefix = "broker.zelk.default.";

// The worker's answer to `body` on `subject` (it subscribes a moment after it starts).
std::string ask(const vozira_shared::nats::NatsClient& client, const std::string& subject, const std::string& body) {
    if (auto reply = vk_test::ask_until_answered(client, subject, body)) return *reply;
    throw std::runtime_error("the worker did not answer " + subject);
}

// The simulator's bulk products, as the catalogue lists them.
std::vector<ostrel::Product> bulk_catalogue() {
    std::vector<ostrel::Product> products(bulk_products);
    for (int i = 0; i < bulk_products; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "b%05d", i);
        products[i].exchange_name = "BLK";
        products[i].product_name = name;
    }
    return products;
}

// The simulator with 2,000 bulk products of 12 contracts, the worker signed in to it, and
// the program's metadata services on the worker's bus with the trader's sessions.
struct Setup {
    vk_test::NatsServer server;
    vk_test::ZelkSim sim{{"--bulk-products", std::to_string(bulk_products), "--bulk-contracts", "12"}};
    vk_test::TempFolder folder;
    std::unique_ptr<vk_test::ChildProcess> worker;
    vk_test::MetadataServices services{
        vozira_shared::nats::NatsConnectionManager::new_disconnected(server.url(), {vk_test::fast_options()})};
    const std::vector<std::string> codes = metadata::contract_preload_codes(bulk_catalogue());
    std::vector<std::string> bare_bodies;  // the preload's requests, as the bare loop sends them

    Setup() {
        worker = std::make_unique<vk_test::ChildProcess>(
            OSTREL_PATH, std::vector<std::string>{"--ostrel", "zelk"},
            std::vector<vk_test::EnvChange>{{"VOZIRA_NATS_URL", server.url()},
                                            {"VOZIRA_NATS_TOKEN", std::nullopt},
                                            {"VOZIRA_NATS_CA", std::nullopt},
                                            {"VOZIRA_NATS_SERVER_NAME", std::nullopt},
                                            {"VOZIRA_OSTREL", std::nullopt},
                                            {"VOZIRA_BROKER_INSTANCE", std::nullopt},
                                            {"VOZIRA_LOG", "warn"},
                                            {"VOZIRA_ZELK_TLS_CERT_CACHE_DIR", folder.path().string()}},
            folder.path().string());
        const auto client = vk_test::connect_or_die(server.url());
        ask(client, worker_prefix + "sys.ready.req", "");
        const std::string port = std::to_string(sim.port());
        ask(client, worker_prefix + "config.endpoints.upd",
            R"({"trade":{"ip":"127.0.0.1","port":)" + port + R"(},"market_data":{"ip":"127.0.0.1","port":)" + port + "}}");
        const auto login = ask(client, worker_prefix + "auth.login.req",
                               json::write_text(ostrel::AuthLoginRequest{sim.username(), sim.password(), ostrel::AuthLoginMeta{"demo"}}));
        auto signed_in = json::read_text<vozira_shared::nats::NatsEnvelope<vozira_shared::nats::NatsAck<ostrel::LoginSuccess>>>(login);
        if (!signed_in || !signed_in->payload.ok || !signed_in->payload.data)
            throw std::runtime_error("the worker did not sign in: " + login);
        const auto token = signed_in->payload.data->token;

        services.use_mode("zelk");
        services.sessions.set_vozira_kelvo_session({sim.username(), token, {}});
        services.sessions.set_broker_instance_session({"zelk", sim.username()}, {sim.username(), token, {}});
        for (std::size_t start = 0; start < codes.size(); start += metadata::contract_preload_batch) {
            const std::vector<std::string> batch(
                codes.begin() + static_cast<std::ptrdiff_t>(start),
                codes.begin() + static_cast<std::ptrdiff_t>(std::min(codes.size(), start + metadata::contract_preload_batch)));
            bare_bodies.push_back(json::write_text(ostrel::GetMetaDataRequest{"contract_list", json::write_text(batch), token}));
        }
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Wall seconds per whole preload (the benchmarks run on real time).
void per_preload(benchmark::State& state) {
    state.counters["seconds_per_preload"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Preload(benchmark::State& state) {
    auto& s = setup();
    auto& contracts = s.services.contracts;
    for (auto _ : state) {
        state.PauseTiming();
        contracts.clear();
        state.ResumeTiming();
        vk_test::run_task(vk_test::finished(s.services.manager.preload_in_batches(s.codes, contracts.generation())));
        if (contracts.size() != s.codes.size()) {
            state.SkipWithError("the preload did not store every product");
            break;
        }
    }
    state.SetLabel(std::to_string(s.bare_bodies.size()) + " batches");
    per_preload(state);
}

void BM_BareRequestLoop(benchmark::State& state) {
    auto& s = setup();
    const vk_bench::BareConnection client(s.server.url(), true);
    const std::string subject = worker_prefix + "metadata.contract-list.req";
    vk_bench::Latencies latencies;
    for (auto _ : state)
        for (const auto& body : s.bare_bodies)
            if (!vk_bench::timed_bare_request(state, client, subject, body, latencies)) return;
    state.SetLabel(std::to_string(s.bare_bodies.size()) + " requests");
    per_preload(state);
}

BENCHMARK(BM_Preload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRequestLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vk_bench::run_against_peers(argc, argv, 5,
                                       {{"preload of 2,000 products against the bare request loop", "BM_Preload",
                                         "BM_BareRequestLoop", "seconds_per_preload", 1.15, "<="}});
}
