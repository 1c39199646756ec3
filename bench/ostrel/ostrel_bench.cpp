// The worker's request service against bare libnats in the same run: a request answered
// by a request subscriber (decode, handler, enveloped acknowledgement) against the same
// request answered by a bare libnats responder with a fixed envelope. Both are asked by a
// bare libnats requester; the ratios are printed at the end.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace {

namespace asio = boost::asio;
namespace nats = vozira_shared::nats;
namespace json = vozira_shared::json;
using Clock = std::chrono::steady_clock;

// Only a name here: the bare responder answers on it, no worker does. `requests` sends the same
// body to both subjects, so the two sides carry equal requests.
const std::string bare_subject = "broker.zelk.default.sys.ready.req";
const std::string worker_subject = "broker.zelk.default.config.endpoints.upd";
// The handler reads this as a `BrokerEndpointsUpdate`, so the text has to stay readable as one;
// otherwise the failure branch would be timed.
const std::string body = R"({"trade":{"ip":"10.0.0.1","port":9000},"market_data":{"ip":"10.0.0.2","port":9001}})";

// Returns a connection that the caller has to destroy. With `send_asap` set, libnats writes a
// publish out at once and does not leave it to its flusher thread.
natsConnection* bare_connection(const std::string& url, bool send_asap) {
    natsOptions* opts = nullptr;
    natsOptions_Create(&opts);
    natsOptions_SetURL(opts, url.c_str());
    natsOptions_SetSendAsap(opts, send_asap);
    natsConnection* nc = nullptr;
    natsStatus s = natsConnection_Connect(&nc, opts);
    // Released before the status is looked at, so the options are freed on the throwing path too.
    natsOptions_Destroy(opts);
    if (s != NATS_OK) throw std::runtime_error(natsStatus_GetText(s));
    return nc;
}

// The server, a bare responder, and the worker's request subscriber with a handler that
// decodes the endpoints update and acknowledges it, as the worker's own does.
struct Loopback {
    vk_test::NatsServer server;
    // The callback gets a pointer to this string, so it has to stay in place for as long as the
    // subscription can fire. It is serialised once, which leaves the bare side no encoding to do
    // per request.
    const std::string reply = json::write_text(nats::NatsEnvelope<nats::NatsAck<nats::Empty>>::create({true, {}, {}}));
    natsConnection* bare = bare_connection(server.url(), true);
    natsSubscription* answering = nullptr;
    asio::thread_pool pool{4};

    Loopback() {
        natsConnection_Subscribe(&answering, bare, bare_subject.c_str(), &vk_bench::answer_with_fixed_reply,
                               const_cast<std::string*>(&reply));
        // The flush is a round trip to the server, so the subscription is registered there before
        // the first request is sent.
        natsConnection_FlushTimeout(bare, 5000);
        auto client = nats::NatsClient::connect(server.url(), {}).value();
        // The client comes in as a parameter, not as a capture. Parameters are copied into the
        // coroutine's frame, while captures stay in the lambda object, which is gone once this
        // constructor returns and the coroutine runs on.
        auto subscriber = [](nats::NatsClient client) -> asio::awaitable<void> {
            co_await ostrel::service::run_subscriber(
                client, worker_subject,
                [](nats::NatsClient c, nats::NatsMessage m) -> asio::awaitable<ostrel::service::HandlerResult> {
                    auto update = json::read_text<nats::nats_payload::ostrel::BrokerEndpointsUpdate>(m.data());
                    // A body that cannot be decoded ends here, with the decoder's error text and
                    // no acknowledgement from this handler.
                    if (!update) co_return ostrel::service::HandlerFailure{update.error().full_text()};
                    ostrel::service::respond_ack_envelope(c, m.reply(),
                                                          nats::NatsAck<nats::Empty>{true, nats::Empty{}, {}}, "MD0002");
                    co_return std::monostate{};
                });
        };
        asio::co_spawn(pool, subscriber(client), asio::detached);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscription is made on the pool
    }
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

void requests(benchmark::State& state, const std::string& subject) {
    // Each run opens its own connection, before the timed loop.
    natsConnection* nc = bare_connection(loopback().server.url(), false);
    std::vector<double> us;
    for (auto _ : state) {
        auto start = Clock::now();
        natsMsg* reply = nullptr;
        if (natsConnection_Request(&reply, nc, subject.c_str(), body.data(), static_cast<int>(body.size()), 5000) !=
            NATS_OK) {
            state.SkipWithError("request failed");
            // The range loop does not stop by itself after SkipWithError, so it is left
            // explicitly; the connection is still destroyed below.
            break;
        }
        natsMsg_Destroy(reply);
        // The clock is read after the reply is destroyed, so that release is part of each sample.
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    natsConnection_Destroy(nc);
    // If the first request failed there is no sample to index, and no median is reported.
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    // The middle sample, or the upper of the two middle ones: index 2 for 5 samples and also for
    // 4.
    state.counters["p50_us"] = us[us.size() / 2];
}

void BM_RequestBareResponder(benchmark::State& state) { requests(state, bare_subject); }
void BM_RequestWorkerService(benchmark::State& state) { requests(state, worker_subject); }
// Wall time, as the answer is made on other threads while this one waits.
BENCHMARK(BM_RequestBareResponder)->UseRealTime();
BENCHMARK(BM_RequestWorkerService)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // With a bare median of 50 us, the worker's service may take up to 60 us.
    return vk_bench::run_against_peers(
        argc, argv, 6,
        {{"request service / bare responder", "BM_RequestWorkerService", "BM_RequestBareResponder", "p50_us", 1.2,
          "<="}});
}
