// A CQG product load of 10,000 products in 20 categories, from a loopback Beast WebSocket
// server answering prepared frames, through a real worker signed in to it and NATS, against
// a bare client in the same run: Beast sending the same 21 requests to the same kind of
// server, libprotobuf's ParseFromString reading each answer, and bare libnats publishing
// texts of the sizes the worker publishes (its batch events and its reply). Also counted:
// whether the worker's first batch reached NATS while the load still waited for its second
// category (the server holds that answer up to two seconds for it). The load average is
// printed with the results.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/loopback_ws_server.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/request_latency.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace ostrel::adapters::cqg;
namespace payload = vozira_shared::nats::nats_payload::ostrel;

constexpr int category_count = 20;
constexpr int products_per_category = 500;
constexpr std::size_t batch_size = 100;
const std::string prefix = "broker.cqg.bench.";
const std::string product_list_body = R"({"data_type":"product_list","query":null,"token":""})";

std::string category_id(int i) { return "cat-" + std::to_string(i); }
std::string exchange_name(int i) { return "EXCH" + std::to_string(100 + i); }
std::string product_name(int i, int p) { return "P" + std::to_string(100 + i) + "-" + std::to_string(10000 + p); }

// The answers, prepared once: the category list and each category's product symbols.
struct PreparedTree {
    ServerMsg categories;
    std::vector<ServerMsg> products;
    std::vector<std::string> batch_texts;  // the batch events of one load, as the worker writes them
    std::string reply_text;                // its reply's data

    PreparedTree() {
        auto& list = *categories.add_information_reports()->mutable_symbol_category_list_report();
        std::vector<payload::Product> all;
        for (int i = 0; i < category_count; ++i) {
            auto& category = *list.add_symbol_categories();
            category.set_id(category_id(i));
            category.set_name(exchange_name(i));
            category.set_can_filter(true);
            category.set_exchange_id(i + 1);
            ServerMsg message;
            auto& symbols = *message.add_information_reports()->mutable_symbol_list_report();
            for (int p = 0; p < products_per_category; ++p) {
                auto& symbol = *symbols.add_symbols();
                symbol.set_id("sym-" + std::to_string(i) + "-" + std::to_string(p));
                symbol.set_name(product_name(i, p));
                symbol.set_description("Product " + product_name(i, p) + " of " + exchange_name(i));
                symbol.set_has_child_symbols(true);
                symbol.mutable_product_metadata()->set_id("pm-" + symbol.id());
                auto& product = all.emplace_back();
                product.exchange_name = exchange_name(i);
                product.gtc_enabled = true;
                product.product_name = product_name(i, p);
            }
            products.push_back(std::move(message));
        }
        for (std::size_t at = 0; at < all.size(); at += batch_size)
            batch_texts.push_back(vozira_shared::json::write_text(payload::ProductBatchEvent{
                {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + batch_size)},
                false}));
        batch_texts.push_back(vozira_shared::json::write_text(payload::ProductBatchEvent{{}, true}));
        reply_text = vozira_shared::json::write_text(all);
    }
};

const PreparedTree& tree() {
    static const PreparedTree prepared;
    return prepared;
}

// The server's side of one connection: the logon, the accounts, the category list and the
// symbol lists answered from the prepared tree. Given a batch flag, it holds the second
// category's answer until the flag is up (two seconds at most) and notes whether it came.
struct AnsweringServer {
    const std::atomic<bool>* batch_seen = nullptr;
    std::atomic<bool> batch_before_second_answer{false};
    vk_bench::LoopbackWsServer server{[this](vk_bench::LoopbackWsServer::Stream& ws) { serve(ws); }};

    void serve(vk_bench::LoopbackWsServer::Stream& ws) {
        // Each answer leaves at once, as the worker's requests do (it sets no delay too).
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.binary(true);
        beast::flat_buffer buffer;
        for (;;) {
            boost::system::error_code ec;
            const auto size = ws.read(buffer, ec);
            if (ec) return;
            ClientMsg message;
            message.ParseFromArray(buffer.data().data(), static_cast<int>(size));
            buffer.consume(size);
            if (message.has_logon()) {
                ServerMsg result;
                result.mutable_logon_result()->set_result_code(0);
                result.mutable_logon_result()->set_base_time("2026-01-02T03:04:05Z");
                send(ws, result);
            }
            for (const auto& request : message.information_requests()) answer(ws, request);
        }
    }

    void answer(vk_bench::LoopbackWsServer::Stream& ws, const cqg_ws_envelope::InformationRequest& request) {
        ServerMsg reply;
        if (request.has_accounts_request()) {
            reply.add_information_reports()->mutable_accounts_report();
        } else if (request.has_symbol_category_list_request()) {
            reply = tree().categories;
        } else if (request.has_symbol_list_request()) {
            const auto index = std::stoi(request.symbol_list_request().category_ids(0).substr(4));
            if (index == 1 && batch_seen) batch_before_second_answer = wait_for_batch();
            reply = tree().products[static_cast<std::size_t>(index)];
        } else {
            return;
        }
        reply.mutable_information_reports(0)->set_id(request.id());
        send(ws, reply);
    }

    bool wait_for_batch() const {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!*batch_seen && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return *batch_seen;
    }

    static void send(vk_bench::LoopbackWsServer::Stream& ws, const ServerMsg& message) {
        boost::system::error_code ec;
        ws.write(asio::buffer(message.SerializeAsString()), ec);
    }
};

// A bus, the answering server and a worker signed in to it, and a subscriber that notes
// when the first batch event of a load arrives.
struct SignedInWorker {
    vk_test::NatsServer bus{{.max_payload_mib = 8}};
    AnsweringServer cqg;
    std::unique_ptr<vk_test::ChildProcess> worker;
    vk_bench::BareConnection client{bus.url(), true};
    natsSubscription* batches = nullptr;
    std::atomic<bool> batch_seen{false};

    SignedInWorker() {
        cqg.batch_seen = &batch_seen;
        worker = std::make_unique<vk_test::ChildProcess>(
            OSTREL_PATH, std::vector<std::string>{"--ostrel", "cqg", "--broker-instance", "bench"},
            std::vector<vk_test::EnvChange>{{"VOZIRA_NATS_URL", bus.url()}, {"VOZIRA_LOG", "error"}});
        ask(prefix + "sys.ready.req", "", 300);
        const nlohmann::json endpoint{{"ip", "ws://127.0.0.1"}, {"port", cqg.server.port()}};
        ask(prefix + "config.endpoints.upd", nlohmann::json{{"trade", endpoint}, {"market_data", endpoint}}.dump(), 1);
        auto login = ask(prefix + "auth.login.req", R"({"username":"bench","password":"bench"})", 1);
        if (login.find(R"("ok":true)") == std::string::npos) throw std::runtime_error("no sign-in: " + login);
        natsConnection_Subscribe(
            &batches, client.nc, (prefix + "metadata.product.evt").c_str(),
            [](natsConnection*, natsSubscription*, natsMsg* msg, void* self) {
                static_cast<SignedInWorker*>(self)->batch_seen = true;
                natsMsg_Destroy(msg);
            },
            this);
        natsConnection_Flush(client.nc);
    }
    ~SignedInWorker() { natsSubscription_Destroy(batches); }

    std::string ask(const std::string& subject, const std::string& body, int tries) {
        return vk_bench::ask_until_answered(client, subject, body, tries, 30000);
    }
};

SignedInWorker& signed_in() {
    static SignedInWorker instance;
    return instance;
}

// The bare client: one Beast connection to a server of its own, and a bare NATS connection.
struct BareClient {
    AnsweringServer cqg;
    vk_bench::BareConnection nats{signed_in().bus.url(), true};
    asio::io_context io;
    beast::websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    std::uint32_t next_id = 100;

    BareClient() {
        tcp::resolver resolver(io);
        asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(cqg.server.port())));
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.handshake("127.0.0.1", "/");
        ws.binary(true);
    }

    ServerMsg exchange(const ClientMsg& request) {
        ws.write(asio::buffer(request.SerializeAsString()));
        const auto size = ws.read(buffer);
        ServerMsg reply;
        reply.ParseFromString(std::string(static_cast<const char*>(buffer.data().data()), size));
        buffer.consume(size);
        return reply;
    }

    void publish(const std::string& subject, const std::string& text) {
        natsConnection_Publish(nats.nc, subject.c_str(), text.data(), static_cast<int>(text.size()));
    }

    // The same requests, reads and publishes as one load; the number of products read.
    std::size_t load() {
        ClientMsg categories;
        auto& asked = *categories.add_information_requests();
        asked.set_id(next_id++);
        asked.mutable_symbol_category_list_request()->set_depth(3);
        const auto listed = exchange(categories);
        std::size_t read = 0;
        std::size_t published = 0;
        for (const auto& category : listed.information_reports(0).symbol_category_list_report().symbol_categories()) {
            ClientMsg symbols;
            auto& request = *symbols.add_information_requests();
            request.set_id(next_id++);
            request.mutable_symbol_list_request()->add_category_ids(category.id());
            request.mutable_symbol_list_request()->set_depth(1);
            read += static_cast<std::size_t>(exchange(symbols).information_reports(0).symbol_list_report().symbols_size());
            for (; published < read / batch_size; ++published)
                publish("bench.bare.batches", tree().batch_texts[published]);
        }
        publish("bench.bare.batches", tree().batch_texts.back());
        publish("bench.bare.reply", tree().reply_text);
        natsConnection_Flush(nats.nc);
        return read;
    }
};

void BM_WorkerProductLoad(benchmark::State& state) {
    auto& w = signed_in();
    std::int64_t streamed = 0;
    for (auto _ : state) {
        w.batch_seen = false;
        auto reply = w.ask(prefix + "metadata.product-list.req", product_list_body, 1);
        if (reply.size() < tree().reply_text.size()) {
            state.SkipWithError(("an incomplete reply: " + reply.substr(0, 300)).c_str());
            break;
        }
        if (w.cqg.batch_before_second_answer) ++streamed;
    }
    state.counters["first_batch_streamed"] =
        benchmark::Counter(static_cast<double>(streamed), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * category_count * products_per_category);
}

void BM_BareProductLoad(benchmark::State& state) {
    static BareClient bare;
    for (auto _ : state) benchmark::DoNotOptimize(bare.load());
    state.SetItemsProcessed(state.iterations() * category_count * products_per_category);
}

BENCHMARK(BM_WorkerProductLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareProductLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

void print_load_average(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::cout << "load average " << when << ": " << load[0] << " " << load[1] << " " << load[2] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    print_load_average("before");
    // Throughput ratio: 1 / 1.5 of the bare client's rate is 1.5 times its time.
    auto status = vk_bench::run_against_peers(
        argc, argv, 6,
        {{"product load through the worker / bare client", "BM_WorkerProductLoad", "BM_BareProductLoad",
          "items_per_second", 1 / 1.5, ">="}});
    print_load_average("after");
    return status;
}
