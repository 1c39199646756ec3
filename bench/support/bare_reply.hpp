#pragma once
// The bare libnats responder the benchmarks measure our serving side against: it answers
// every request with one fixed text, straight from the library's delivery callback.

#include <nats/nats.h>

#include <string>

namespace vk_bench {

// A libnats message handler; `closure` is the fixed reply, a std::string that outlives the
// subscription.
inline void answer_with_fixed_reply(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    const auto& reply = *static_cast<const std::string*>(closure);
    natsConnection_Publish(nc, natsMsg_GetReply(msg), reply.data(), static_cast<int>(reply.size()));
    natsMsg_Destroy(msg);
}

}  // namespace vk_bench
