#pragma once
// What the request benchmarks share: a bare libnats connection, the floor they are
// measured against, and the round-trip times of one run, reported as p50 and p99.

#include <benchmark/benchmark.h>

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/credentials.hpp"

namespace vk_bench {

struct BareConnection {
    natsConnection* nc = nullptr;
    // `send_asap`: each message leaves with its call instead of with the library's flusher.
    // `access`: the certificate and user key of a bus that asks for them, as the program's does.
    BareConnection(const std::string& url, bool send_asap, const vozira_shared::nats::ClientOptions& access = {}) {
        natsOptions* opts = nullptr;
        natsOptions_Create(&opts);
        natsOptions_SetURL(opts, url.c_str());
        natsOptions_SetSendAsap(opts, send_asap);
        if (access.server_certificate) {
            natsOptions_SetSecure(opts, true);
            natsOptions_SetCATrustedCertificates(opts, access.server_certificate->c_str());
        }
        auto credentials = vozira_shared::nats::ConnectCredentials::of(access, url);
        if (!credentials) throw std::runtime_error(credentials.error());
        credentials_ = std::move(credentials).value();
        if (credentials_) credentials_->install(opts);
        natsStatus s = natsConnection_Connect(&nc, opts);
        natsOptions_Destroy(opts);
        if (s != NATS_OK) throw std::runtime_error(natsStatus_GetText(s));
    }
    ~BareConnection() { natsConnection_Destroy(nc); }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

private:
    std::unique_ptr<vozira_shared::nats::ConnectCredentials> credentials_;  // signs the server's nonce
};

// The reply's text to `body` on `subject`, asked up to `tries` times a tenth of a second
// apart (a subject nobody serves yet fails at once); throws when none comes.
inline std::string ask_until_answered(BareConnection& client, const std::string& subject, const std::string& body,
                                      int tries, std::int64_t timeout_ms = 10000) {
    for (int i = 0; i < tries; ++i) {
        natsMsg* reply = nullptr;
        if (natsConnection_Request(&reply, client.nc, subject.c_str(), body.data(), static_cast<int>(body.size()),
                                   timeout_ms) == NATS_OK) {
            std::string text(natsMsg_GetData(reply), static_cast<std::size_t>(natsMsg_GetDataLength(reply)));
            natsMsg_Destroy(reply);
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("nobody answers " + subject);
}

// Round-trip times of one benchmark run, reported as p50 and p99 in microseconds.
class Latencies {
public:
    void add(std::chrono::steady_clock::duration d) {
        us_.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    // As "p50_us" and "p99_us", each name after `prefix`.
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (us_.empty()) return;
        std::sort(us_.begin(), us_.end());
        state.counters[prefix + "p50_us"] = us_[us_.size() / 2];
        state.counters[prefix + "p99_us"] = us_[std::min(us_.size() - 1, us_.size() * 99 / 100)];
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
