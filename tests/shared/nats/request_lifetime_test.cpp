// A request's reply is handed over by the client library's delivery thread while the
// requester may already be finishing: the requester's runtime (and the services its reply
// channel lives in) can be gone a moment after the reply arrived. The sanitizer build shows
// any release of the channel that happens on the delivery thread after that moment.

#include <gtest/gtest.h>

#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

const std::string subject = "vk.test.lifetime";

// Answers every request at once, from the library's own delivery thread.
void answer_at_once(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    natsConnection_Publish(nc, natsMsg_GetReply(msg), "ok", 2);
    natsConnection_Flush(nc);
    natsMsg_Destroy(msg);
}

TEST(RequestLifetime, ARequesterWhoseRuntimeEndsAtOnceAfterTheReplyLeavesNothingBehind) {
    vk_test::NatsServer server;
    auto responder = vk_test::connect_or_die(server.url());
    natsSubscription* answering = nullptr;
    ASSERT_EQ(natsConnection_Subscribe(&answering, responder.native(), subject.c_str(), &answer_at_once, nullptr),
              NATS_OK);
    ASSERT_TRUE(responder.flush(std::chrono::seconds(5)));
    auto client = vk_test::connect_or_die(server.url());
    for (int i = 0; i < 300; ++i) {
        // Each request runs on a runtime of its own, destroyed the moment the reply is taken.
        auto reply = vk_test::run_task(client.request(subject, "ping"));
        ASSERT_TRUE(reply.ok()) << reply.error().description;
        EXPECT_EQ(reply->data(), "ok");
    }
    natsSubscription_Destroy(answering);
}

}  // namespace
