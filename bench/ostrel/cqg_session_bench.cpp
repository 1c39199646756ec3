// The CQG session's command road and envelope decoder, each against a floor in the same run:
//  - one request at a time: an empty market-data request, answered by the session loop of a
//    real worker signed in to the CQG simulator, against the same worker's readiness probe
//    (answered by the request handler itself);
//  - 64 requests in flight, the same two, by throughput (the loop runs one command at a time);
//  - the decoder of `ServerMsg` against libprotobuf's own ParseFromString on the same 1,000
//    mixed messages.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "bench/support/request_latency.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/cqg_sim.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ostrel::adapters::cqg;

// The words after "broker" are the adapter and instance names the worker is started with below, so
// a change to one side has to be made on the other as well.
const std::string prefix = "broker.cqg.bench.";
const std::string probe_subject = prefix + "sys.ready.req";
const std::string command_subject = prefix + "mktdata.subscribe.req";
// With no symbols in the list there is nothing to subscribe to, so the timing is of the command's
// road and not of work done per symbol.
const std::string empty_subscription = R"({"service":"bench","action":"sub","source_id":"task:bench","symbols":[]})";

// A server, the simulator and a worker signed in to it.
struct SignedInWorker {
    // Member order matters. `client` reads `server.url()` while it is being initialised, so the
    // server has to be declared first. Destruction runs in reverse: the client goes first, then
    // the worker, the simulator and last the server, so neither the client nor the worker outlives
    // the server.
    vk_test::NatsServer server;
    vk_test::CqgSim sim;
    std::unique_ptr<vk_test::ChildProcess> worker;
    vk_bench::BareConnection client{server.url(), true};

    // Brings the worker up in the order the session needs: start the process, wait until it
    // answers, tell it where the simulator is, then sign in. An exception leaves the static in
    // `signed_in()` unconstructed, so the next call would start over.
    SignedInWorker() {
        worker = std::make_unique<vk_test::ChildProcess>(
            OSTREL_PATH, std::vector<std::string>{"--ostrel", "cqg", "--broker-instance", "bench"},
            std::vector<vk_test::EnvChange>{{"VOZIRA_NATS_URL", server.url()}, {"VOZIRA_LOG", "error"}});
        // The process has only just been launched and may not be listening yet, hence up to 300
        // tries. Once it has answered, the two requests after this one get a single try each.
        ask(probe_subject, "", 300);
        // One simulator plays both roles, so the same endpoint is sent for trading and for market
        // data. nlohmann reads a braced list of pairs that each begin with a string as an object,
        // not as an array.
        const nlohmann::json endpoint{{"ip", sim.address()}, {"port", 0}};
        ask(prefix + "config.endpoints.upd", nlohmann::json{{"trade", endpoint}, {"market_data", endpoint}}.dump(), 1);
        auto login = ask(prefix + "auth.login.req", R"({"username":"bench","password":"bench"})", 1);
        // This is a match on text, not on parsed JSON: it relies on the reply having no space
        // after the colon.
        if (login.find(R"("ok":true)") == std::string::npos) throw std::runtime_error("no sign-in: " + login);
    }

    std::string ask(const std::string& subject, const std::string& body, int tries) {
        return vk_bench::ask_until_answered(client, subject, body, tries);
    }
};

// The first call starts the server, the simulator and the worker; later calls get the same ones.
// Command and probe are therefore measured on one process, and a run filtered down to the decoders
// starts none of it.
SignedInWorker& signed_in() {
    static SignedInWorker instance;
    return instance;
}

void one_at_a_time(benchmark::State& state, const std::string& subject, const std::string& body) {
    // Fetched ahead of the loop, so the start and the sign-in are not part of any timing.
    auto& w = signed_in();
    vk_bench::Latencies latencies;
    for (auto _ : state)
        if (!vk_bench::timed_bare_request(state, w.client, subject, body, latencies)) break;
    latencies.report(state);
}

// `in_flight` requests outstanding at any time, their replies on one inbox.
void in_flight(benchmark::State& state, const std::string& subject, const std::string& body) {
    // Requests go out in bursts: 64 are published, then 64 replies are collected, and only then
    // does the next iteration publish again.
    constexpr int outstanding = 64;
    auto& w = signed_in();
    natsInbox* inbox = nullptr;
    natsInbox_Create(&inbox);
    natsSubscription* replies = nullptr;
    // Subscribed before the first publish, because core NATS keeps nothing for a subscriber that
    // arrives later.
    natsConnection_SubscribeSync(&replies, w.client.nc, inbox);
    auto publish = [&] {
        // All requests name the same inbox, so replies are counted but not matched to the request
        // they answer.
        natsConnection_PublishRequest(w.client.nc, subject.c_str(), inbox, body.data(), static_cast<int>(body.size()));
    };
    std::int64_t answered = 0;
    for (auto _ : state) {
        for (int i = 0; i < outstanding; ++i) publish();
        for (int i = 0; i < outstanding; ++i) {
            natsMsg* reply = nullptr;
            // The 5,000 ms limit applies to each reply, not to the whole burst.
            if (natsSubscription_NextMsg(&reply, replies, 5000) != NATS_OK) {
                state.SkipWithError("a reply is missing");
                break;
            }
            // The caller owns a message that NextMsg hands out and has to destroy it.
            natsMsg_Destroy(reply);
            ++answered;
        }
    }
    // An item is a reply received, so 10 full iterations count as 640 items.
    state.SetItemsProcessed(answered);
    // Only what this run created is released; the connection belongs to the shared worker fixture.
    natsSubscription_Destroy(replies);
    natsInbox_Destroy(inbox);
}

// 1,000 messages of the kinds a session reads: pings, price updates, order statuses, reports.
const std::vector<std::string>& mixed_messages() {
    // Built and serialised once, on first use, so both decoders read identical bytes and the
    // building stays outside their loops.
    static const std::vector<std::string> messages = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            ServerMsg message;
            // The remainder picks the kind in turn, which gives 250 messages of each: i = 0 is a
            // ping, 1 a price update, 2 an order status, 3 a report, 4 a ping again.
            switch (i % 4) {
                case 0: message.mutable_ping()->set_ping_utc_time(1'700'000'000'000 + i); break;
                case 1: {
                    auto& data = *message.add_real_time_market_data();
                    data.set_contract_id(static_cast<std::uint32_t>(i));
                    // Six quotes per update: types run 0, 1, 2, 0, 1, 2, scaled prices 425,000 to
                    // 425,005 and volumes 1 to 6.
                    for (int q = 0; q < 6; ++q) {
                        auto& quote = *data.add_quotes();
                        quote.set_type(static_cast<std::uint32_t>(q % 3));
                        quote.set_scaled_price(425'000 + q);
                        quote.mutable_volume()->set_significand(q + 1);
                    }
                    break;
                }
                case 2: {
                    auto& status = *message.add_order_statuses();
                    status.set_order_id("order-" + std::to_string(i));
                    status.set_chain_order_id("chain-" + std::to_string(i));
                    status.set_status(3);
                    status.mutable_order()->set_cl_order_id("cl-" + std::to_string(i));
                    status.mutable_order()->mutable_qty()->set_significand(2);
                    status.add_transaction_statuses()->add_trades()->set_trade_id("t-" + std::to_string(i));
                    break;
                }
                default: {
                    auto& report = *message.add_information_reports();
                    report.set_id(static_cast<std::uint32_t>(i));
                    // Each call in the chain adds one nested message, so a single account sits
                    // four levels below the report.
                    auto& account = *report.mutable_accounts_report()->add_brokerages()->add_sales_series()->add_accounts();
                    account.set_account_id(i);
                    account.set_brokerage_account_number("ACC-" + std::to_string(i));
                }
            }
            out.push_back(message.SerializeAsString());
        }
        return out;
    }();
    return messages;
}

template <class Decode>
void decode_all(benchmark::State& state, Decode decode) {
    const auto& messages = mixed_messages();
    // One iteration decodes the whole set, hence the multiplication below: 20 iterations are
    // 20,000 items. DoNotOptimize keeps the compiler from dropping a decode whose result is
    // unused.
    for (auto _ : state)
        for (const auto& bytes : messages) benchmark::DoNotOptimize(decode(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}

void BM_ReadyProbe(benchmark::State& state) { one_at_a_time(state, probe_subject, ""); }
void BM_SessionCommand(benchmark::State& state) { one_at_a_time(state, command_subject, empty_subscription); }
void BM_ReadyProbeInFlight(benchmark::State& state) { in_flight(state, probe_subject, ""); }
void BM_SessionCommandInFlight(benchmark::State& state) { in_flight(state, command_subject, empty_subscription); }
void BM_DecodeParseFromString(benchmark::State& state) {
    decode_all(state, [](const std::string& bytes) {
        // A new message for each decode, so its allocations and destruction are timed too and no
        // storage is reused from the previous one.
        ServerMsg message;
        return message.ParseFromString(bytes);
    });
}
void BM_DecodeServerMsg(benchmark::State& state) {
    // Only the flag leaves the lambda; the decoded result is destroyed inside it, as the message
    // is in the peer above.
    decode_all(state, [](const std::string& bytes) { return decode_server_msg(bytes).ok(); });
}

// Wall time, since the answers are made in another process and this thread's CPU time would miss
// the wait. The decoders work on the calling thread and keep the default CPU time.
BENCHMARK(BM_ReadyProbe)->UseRealTime();
BENCHMARK(BM_SessionCommand)->UseRealTime();
BENCHMARK(BM_ReadyProbeInFlight)->UseRealTime();
BENCHMARK(BM_SessionCommandInFlight)->UseRealTime();
BENCHMARK(BM_DecodeParseFromString);
BENCHMARK(BM_DecodeServerMsg);

}  // namespace

int main(int argc, char** argv) {
    // Each entry names the measured benchmark, its peer, the counter, the bound and its direction.
    // With a probe median of 100 us the command may take up to 120 us; with 20,000 probes per
    // second in flight it has to reach 10,000.
    return vk_bench::run_against_peers(
        argc, argv, 6,
        {{"session command / readiness probe", "BM_SessionCommand", "BM_ReadyProbe", "p50_us", 1.2, "<="},
         {"session command / readiness probe", "BM_SessionCommand", "BM_ReadyProbe", "p99_us", 1.5, "<="},
         {"64 in flight: session command / readiness probe", "BM_SessionCommandInFlight", "BM_ReadyProbeInFlight",
          "items_per_second", 0.5, ">="},
         // Throughput ratio: 1 / 1.3 of libprotobuf's rate is 1.3 times its time.
         {"ServerMsg decoder / ParseFromString", "BM_DecodeServerMsg", "BM_DecodeParseFromString", "items_per_second",
          1 / 1.3, ">="}});
}
