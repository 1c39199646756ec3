// The Zelk adapter's REST side in the same run as its peers: 5,000 contract rows decoded
// from a back-end body by our reader against nlohmann-json building the same contracts,
// and a contract-list request from NATS through the worker's router to the simulator and
// back against the same HTTPS calls made by curl (its own time_total, process start
// excluded). The worker makes two calls per request, the pin check and the request, over
// a connection it keeps open; curl opens a fresh one for each.

#include <benchmark/benchmark.h>
#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench/support/peer_ratios.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/support/zelk_sim.hpp"
#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/domain/contract_dm.hpp"
#include "workers/ostrel/adapters/zelk/handler.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"

namespace {

namespace asio = boost::asio;
namespace nats = vozira_shared::nats;
namespace wire = vozira_shared::nats::nats_payload;
namespace zelk = ostrel::adapters::zelk;
using Clock = std::chrono::steady_clock;

// Also drives the loop in Setup that names the products to ask for, so the query and the
// simulator's rows stay in step.
constexpr int bulk_products = 100;
constexpr int bulk_contracts = 50;  // 5,000 rows

// Fills the handler's session argument and finishes at once; the benchmarks send only
// contract-list requests.
asio::awaitable<void> no_session(nats::NatsClient, wire::ostrel::NetworkEndpoint, std::string) { co_return; }

// The arguments decide what comes back: the response body, or, with -o /dev/null and -w, just the
// time as text.
std::string curl_time(const std::vector<std::string>& args) {
    auto out = vk_test::run_child("/usr/bin/curl", args);
    return out.out;
}

// The simulator with 5,000 bulk contract rows, a signed-in token, and the worker's router
// subscribed to the contract-list subject.
struct Setup {
    // Members are destroyed in reverse order, so the pool stops and joins its threads before the
    // simulator, the NATS server and the folder go away.
    vk_test::TempFolder cache;
    vk_test::NatsServer server;
    vk_test::ZelkSim sim{{"--bulk-products", std::to_string(bulk_products), "--bulk-contracts",
                          std::to_string(bulk_contracts)}};
    asio::thread_pool pool{4};
    std::string token;
    std::string query;  // the bulk products, as a JSON array text
    std::string subject;
    std::string body;   // the back-end's contract-list body, as received

    // The steps depend on each other: the cache folder is set before any Zelk code runs, the login
    // yields the token, the token lets curl fetch the body, and the subscriber starts last.
    Setup() {
        ::setenv(std::string(zelk::certs::cache_dir_variable).c_str(), cache.path().c_str(), 1);
        wire::ostrel::NetworkEndpoint endpoint{"127.0.0.1", sim.port()};
        ostrel::state::set_adapter_endpoints({endpoint, endpoint});
        auto login = vk_test::run_task(zelk::restful_events::login::rest_login(
            {sim.username(), sim.password(), wire::ostrel::AuthLoginMeta{}}, endpoint));
        token = login.value().token;
        nlohmann::json products = nlohmann::json::array();
        // Pads the number to five digits: 7 becomes BLK\b00007 and 42 becomes BLK\b00042. The
        // width is an unsigned subtraction, so the index must stay within five digits; here it
        // ends at 99.
        for (int i = 0; i < bulk_products; ++i) products.push_back("BLK\\b" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i));
        query = products.dump();
        // Fetched once, so both decode benchmarks work on the same bytes. Passing -d makes curl
        // send a POST.
        body = curl_time({"-sk", "-H", "Authorization: JWT " + token, "-H", "Content-Type: application/json", "-d",
                          nlohmann::json{{"products", products}}.dump(), url("/user/metadata/contract_list")});

        // The subject that requests go to and the handler's routing come from this one object, so
        // they agree.
        nats::BrokerSubjects subjects(nats::SubjectBuilder::create("broker", "zelk", "default").value());
        subject = subjects.contract_list();
        auto handler = zelk::make_zelk_handler(subjects, {"zelk", "default"}, no_session);
        auto client = nats::NatsClient::connect(server.url(), {}).value();
        // The coroutine takes its arguments by value and captures nothing: they live in its own
        // frame and outlast this constructor, where references to its locals would dangle.
        auto subscriber = [](nats::NatsClient client, std::string subject,
                             ostrel::service::MessageHandler handler) -> asio::awaitable<void> {
            co_await ostrel::service::run_subscriber(std::move(client), std::move(subject), std::move(handler));
        };
        asio::co_spawn(pool, subscriber(client, subject, handler), asio::detached);
        // co_spawn returns before the subscription exists, and a request sent too early would find
        // no subscriber, so this leaves the pool time to subscribe.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(sim.port()) + path; }
};

// Each benchmark calls this before its timed loop, so whichever runs first pays for the set-up
// outside its measurement.
Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_DecodeContractRows(benchmark::State& state) {
    const std::string& body = setup().body;
    std::size_t rows = 0;
    for (auto _ : state) {
        // The worker moves the received body into its document; the copy made here is not ours to time.
        state.PauseTiming();
        std::string received = body;
        state.ResumeTiming();
        auto document = zelk::ZelkDocument::parse(std::move(received)).value();
        if (!zelk::check_zelk_response_code(document, "ZELK0001")) state.SkipWithError("rejected");
        auto decoded = document.read_member<std::map<std::string, std::vector<zelk::domain::ZelkContractRow>>>("result");
        wire::ostrel::ContractsByProduct out;
        for (auto& [product, list] : decoded.value()) {
            auto& contracts = out.contracts_by_product[product];
            // Moves the fields out of the decoded row instead of copying them. The emptied rows
            // stay in the list, so its size is still right for the count below.
            for (auto& row : list) contracts.push_back(std::move(row.fields).into_shared().value());
            rows += list.size();
        }
        benchmark::DoNotOptimize(out);
    }
    // Rows are summed over all iterations: three passes over 5,000 rows give 15,000 items, from
    // which the library derives rows per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

// A missing key and a null both give nullopt; a value of another type than string makes get throw.
std::optional<std::string> optional_text(const nlohmann::json& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

void BM_DecodeContractRowsNlohmann(benchmark::State& state) {
    const std::string& body = setup().body;
    std::size_t rows = 0;
    for (auto _ : state) {
        // The parser only reads the body, so no copy is needed and the timer is never paused here.
        auto document = nlohmann::json::parse(body);
        if (document.at("response_code").get<std::int64_t>() != 0) state.SkipWithError("rejected");
        wire::ostrel::ContractsByProduct out;
        for (auto& [product, list] : document.at("result").items()) {
            auto& contracts = out.contracts_by_product[product];
            for (const auto& row : list) {
                wire::ostrel::Contract c;
                // The one field read with at, which throws when it is missing; the others may be
                // absent or null.
                c.contract_date = row.at("contract_date").get<std::string>();
                c.expiry_date = optional_text(row, "expiry_date");
                // A missing, non-integer or zero c_p leaves the field unset; 1 gives a call and
                // any other integer a put.
                if (auto cp = row.find("c_p"); cp != row.end() && cp->is_number_integer() && cp->get<int>() != 0)
                    c.c_p = cp->get<int>() == 1 ? wire::option_kind::OptionKind::call : wire::option_kind::OptionKind::put;
                if (auto strike = row.find("strike_price"); strike != row.end() && !strike->is_null())
                    c.strike_price = strike->get<double>();
                c.contract_term = optional_text(row, "contract_term");
                if (auto tick = row.find("tick_size"); tick != row.end() && !tick->is_null()) c.tick_size = tick->get<double>();
                contracts.push_back(std::move(c));
            }
            rows += list.size();
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

// Sorts the caller's samples in place and takes the element at size / 2: the third of five, or the
// upper middle one of four. With no samples the counter is not set.
void report_p50(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
}

void BM_WorkerContractList(benchmark::State& state) {
    auto& s = setup();
    // Connected before the loop, so the samples hold request round trips only.
    natsConnection* nc = nullptr;
    natsConnection_ConnectTo(&nc, s.server.url().c_str());
    // The query travels as a string holding JSON text, not as a nested array.
    std::string request = nlohmann::json{{"data_type", "contract_list"}, {"token", s.token}, {"query", s.query}}.dump();
    std::vector<double> us;
    for (auto _ : state) {
        auto start = Clock::now();
        natsMsg* reply = nullptr;
        // Waits up to 30,000 ms. A failure leaves the loop before a sample is stored, so the
        // median covers answered requests only.
        if (natsConnection_Request(&reply, nc, s.subject.c_str(), request.data(), static_cast<int>(request.size()), 30000) != NATS_OK) {
            state.SkipWithError("request failed");
            break;
        }
        // A plain text match: it relies on the reply being written without a space after the
        // colon.
        if (std::string_view(natsMsg_GetData(reply)).find("\"ok\":true") == std::string_view::npos) state.SkipWithError("not ok");
        natsMsg_Destroy(reply);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    natsConnection_Destroy(nc);
    report_p50(state, us);
}

// curl's own time for the same POST, and for the pin check's GET before it (as the worker
// makes both); each a fresh connection.
void curl_calls(benchmark::State& state, bool with_pin_check) {
    auto& s = setup();
    // Parsed back from text so that products is a real array, as in the body Setup sent.
    std::string contracts_body = nlohmann::json{{"products", nlohmann::json::parse(s.query)}}.dump();
    std::vector<double> us;
    for (auto _ : state) {
        double seconds = 0;
        if (with_pin_check)
            seconds += std::stod(curl_time({"-sk", "-o", "/dev/null", "-w", "%{time_total}", s.url("/tls/certificate")}));
        // time_total is in seconds. A pin check of 0.003 and a POST of 0.004 add up to 0.007,
        // stored as 7,000 microseconds.
        seconds += std::stod(curl_time({"-sk", "-o", "/dev/null", "-w", "%{time_total}", "-H", "Authorization: JWT " + s.token,
                                        "-H", "Content-Type: application/json", "-d", contracts_body,
                                        s.url("/user/metadata/contract_list")}));
        us.push_back(seconds * 1e6);
    }
    report_p50(state, us);
}

void BM_CurlContractList(benchmark::State& state) { curl_calls(state, false); }
void BM_CurlPinCheckAndContractList(benchmark::State& state) { curl_calls(state, true); }

BENCHMARK(BM_DecodeContractRows);
BENCHMARK(BM_DecodeContractRowsNlohmann);
// The work happens in other threads and processes while this one waits, so wall time is what
// counts. The decode benchmarks above run on this thread and keep CPU time.
BENCHMARK(BM_WorkerContractList)->UseRealTime();
BENCHMARK(BM_CurlContractList)->UseRealTime();
BENCHMARK(BM_CurlPinCheckAndContractList)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The names must match the benchmark functions and the counter set in report_p50. Decoding
    // must reach 5 times nlohmann's rate. For latency lower is better: if curl's pair takes 5,000
    // us, the worker may take 6,000.
    return vk_bench::run_against_peers(
        argc, argv, 5,
        {{"contract rows decode / nlohmann", "BM_DecodeContractRows", "BM_DecodeContractRowsNlohmann", "items_per_second",
          5, ">="},
         {"worker contract list / curl pin check + POST", "BM_WorkerContractList", "BM_CurlPinCheckAndContractList",
          "p50_us", 1.2, "<="},
         {"worker contract list / curl POST", "BM_WorkerContractList", "BM_CurlContractList", "p50_us", 1.5, "<="}});
}
