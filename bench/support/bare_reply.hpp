#pragma once
// The bare libnats responder the benchmarks measure our serving side against: it answers
// every request with one fixed text, straight from the library's delivery callback; and a
// bare worker of that kind on a loopback server of its own.

#include <nats/nats.h>

#include <string>
#include <utility>

#include "bench/support/request_latency.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_bench {

// A libnats message handler; `closure` is the fixed reply, a std::string that outlives the
// subscription.
inline void answer_with_fixed_reply(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    const auto& reply = *static_cast<const std::string*>(closure);
    natsConnection_Publish(nc, natsMsg_GetReply(msg), reply.data(), static_cast<int>(reply.size()));
    natsMsg_Destroy(msg);
}

// Answers every request of `subject` on `nc` at once with `reply`, for as long as it lives.
class FixedReplySubscription {
public:
    FixedReplySubscription(natsConnection* nc, const std::string& subject, std::string reply)
        : reply_(std::move(reply)) {
        natsConnection_Subscribe(&subscription_, nc, subject.c_str(), &answer_with_fixed_reply, &reply_);
        natsConnection_FlushTimeout(nc, 5000);
    }
    ~FixedReplySubscription() { natsSubscription_Destroy(subscription_); }
    FixedReplySubscription(const FixedReplySubscription&) = delete;
    FixedReplySubscription& operator=(const FixedReplySubscription&) = delete;

private:
    std::string reply_;  // declared first: the subscription may use it until it is destroyed
    natsSubscription* subscription_ = nullptr;
};

// A nats-server of its own with a bare worker answering every request of one subject at once.
struct BareWorkerBus {
    BareWorkerBus(const std::string& subject, std::string reply) : answering(worker.nc, subject, std::move(reply)) {}

    vk_test::NatsServer server;
    BareConnection worker{server.url(), true};
    FixedReplySubscription answering;
};

}  // namespace vk_bench
