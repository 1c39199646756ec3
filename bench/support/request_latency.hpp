#pragma once
// What the request benchmarks share: a bare libnats connection, the floor they are
// measured against, and the round-trip times of one run, reported as p50 and p99.

#include <benchmark/benchmark.h>

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace vk_bench {

struct BareConnection {
    natsConnection* nc = nullptr;
    // `send_asap`: each message leaves with its call instead of with the library's flusher.
    BareConnection(const std::string& url, bool send_asap) {
        natsOptions* opts = nullptr;
        natsOptions_Create(&opts);
        natsOptions_SetURL(opts, url.c_str());
        natsOptions_SetSendAsap(opts, send_asap);
        natsStatus s = natsConnection_Connect(&nc, opts);
        natsOptions_Destroy(opts);
        if (s != NATS_OK) throw std::runtime_error(natsStatus_GetText(s));
    }
    ~BareConnection() { natsConnection_Destroy(nc); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;
};

// Round-trip times of one benchmark run, reported as p50 and p99 in microseconds.
class Latencies {
public:
    void add(std::chrono::steady_clock::duration d) {
        us_.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    void report(benchmark::State& state) {
        if (us_.empty()) return;
        std::sort(us_.begin(), us_.end());
        state.counters["p50_us"] = us_[us_.size() / 2];
        state.counters["p99_us"] = us_[std::min(us_.size() - 1, us_.size() * 99 / 100)];
    }

private:
    std::vector<double> us_;
};

// One bare libnats request of `body` on `subject`, timed into `latencies`; false, with the
// run marked failed, when it fails.
inline bool timed_bare_request(benchmark::State& state, const BareConnection& client, const std::string& subject,
                               const std::string& body, Latencies& latencies) {
    const auto start = std::chrono::steady_clock::now();
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, client.nc, subject.c_str(), body.data(), static_cast<int>(body.size()),
                               5000) != NATS_OK) {
        state.SkipWithError("request failed");
        return false;
    }
    benchmark::DoNotOptimize(natsMsg_GetData(reply));
    natsMsg_Destroy(reply);
    latencies.add(std::chrono::steady_clock::now() - start);
    return true;
}

}  // namespace vk_bench
