// A worker event listener ends with its owner, on a runtime that goes on: once the owner is
// gone, neither its claim nor its handler is touched again, whether the listener was waiting
// to try its subscription again or was already subscribed.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "desktop/infra/nats_manager/event_listener.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"
#include "tests/desktop/worker_events_fixture.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace std::chrono_literals;
using namespace vozira_kelvo::infra::nats_manager;

class ListenerOwner : public vk_test::WorkerEventsFixture {
protected:
    const std::string subject = "broker.cqg.owned.trade.order.evt";
    std::optional<ListenerLifetime> owner{std::in_place};
    std::atomic<int> handled = 0;
    std::atomic<int> released = 0;
    std::atomic<int> retaken = 0;
    std::weak_ptr<int> listener_frame;  // expires once the listener has ended and let go of its captures

    // A listener with a claim that always can be taken back, trying again every few milliseconds.
    void listen() {
        auto frame = std::make_shared<int>(0);
        listener_frame = frame;
        ListenerClaim claim{[this] { ++released; }, [this] {
                                ++retaken;
                                return true;
                            }};
        sub_subject_and_spawn_listener<ostrel::Order>(
            *owner, *bus, io.get_executor(), subject, "owned order", [this, frame](const ostrel::Order&) { ++handled; },
            ListenerRetry{5ms, 5ms}, std::move(claim));
        run_listeners();
    }

    bool listener_ended() const { return listener_frame.expired(); }
};

TEST_F(ListenerOwner, AListenerWaitingToTryAgainEndsWithItsOwnerWithoutTouchingItsClaim) {
    server.stop();
    listen();
    ASSERT_TRUE(vk_test::eventually([&] { return released > 0; }, 10s));

    owner.reset();
    const int retaken_when_owner_went = retaken;
    EXPECT_TRUE(vk_test::eventually([&] { return listener_ended(); }, 10s));
    EXPECT_EQ(retaken.load(), retaken_when_owner_went);
}

TEST_F(ListenerOwner, ASubscribedListenerEndsWithItsOwnerWithoutHandlingWhatArrivesLater) {
    listen();
    const auto order = json::write_text(ostrel::Order{});
    ASSERT_TRUE(deliver(subject, order, [&] { return handled > 0; }));

    owner.reset();
    const int handled_when_owner_went = handled;
    EXPECT_TRUE(deliver(subject, order, [&] { return listener_ended(); }));
    EXPECT_EQ(handled.load(), handled_when_owner_went);
}

}  // namespace
