// A flood of order updates on a worker's subject, faster than the program handles them: the
// listener keeps reading, its queue holds one update per order at most, and every order's
// newest update is handled in the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/domain/trade_dm/order_key.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"
#include "tests/desktop/worker_events_fixture.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace std::chrono_literals;
using namespace vozira_kelvo::infra::nats_manager;
using vozira_kelvo::domain::trade_dm::order_stream_key;

// The listener and its queue's task on two threads, as on the program's runtime.
class OrderFlood : public vk_test::WorkerEventsFixture {
protected:
    void TearDown() override {
        io.stop();
        if (second_runner.joinable()) second_runner.join();
        WorkerEventsFixture::TearDown();
    }

    void run_two_threads() {
        run_listeners();
        second_runner = std::thread([this] { io.run(); });
    }

    static std::string order_text(const std::string& key, std::uint64_t version) {
        ostrel::Order order;
        order.client_order_id = key;
        order.order_id = std::to_string(version);
        return json::write_text(order);
    }

    std::thread second_runner;
};

TEST_F(OrderFlood, EveryOrdersNewestUpdateIsHandledAndNoMoreThanOnePerOrderWaits) {
    const std::string subject = "broker.cqg.flood.trade.order.evt";
    constexpr std::uint64_t orders = 1000, bursts = 4, per_burst = 50'000;  // a burst stays within the subscription's room

    std::mutex mutex;
    std::map<std::string, std::uint64_t> handled;  // the last version handled, by key
    std::atomic<std::uint64_t> offered = 0;
    std::atomic<std::size_t> most_waiting = 0;
    ListenerLifetime owner;
    using Queue = NewestByKey<ostrel::Order, decltype(&order_stream_key), std::function<void(ostrel::Order)>>;
    std::shared_ptr<Queue> queue;
    queue = std::make_shared<Queue>(owner.gate(), io.get_executor(), "flooded order", &order_stream_key,
                                    [&](ostrel::Order order) {
                                        std::this_thread::sleep_for(100us);  // a handler far slower than the flood
                                        const auto waiting = queue->waiting();
                                        for (auto most = most_waiting.load(); waiting > most;)
                                            most_waiting.compare_exchange_weak(most, waiting);
                                        std::lock_guard lock(mutex);
                                        handled[*order.client_order_id] = std::stoull(*order.order_id);
                                    });
    sub_subject_and_spawn_listener<ostrel::Order>(owner, *bus, io.get_executor(), subject, "flooded order",
                                                  [&](ostrel::Order order) {
                                                      ++offered;
                                                      queue->offer(std::move(order));
                                                  });
    run_two_threads();
    ASSERT_TRUE(deliver(subject, order_text("probe", 0), [&] { return offered > 0; }));
    const std::uint64_t probes = offered;

    std::map<std::string, std::uint64_t> newest;
    for (std::uint64_t burst = 0, version = 0; burst < bursts; ++burst) {
        for (std::uint64_t n = 0; n < per_burst; ++n, ++version) {
            const auto key = "C" + std::to_string(version % orders);
            ASSERT_TRUE(worker.publish(subject, order_text(key, version)));
            newest[key] = version;
        }
        worker.flush(5s);
        ASSERT_TRUE(vk_test::eventually([&] { return offered == probes + (burst + 1) * per_burst; }, 60s))
            << offered << " of " << probes + (burst + 1) * per_burst << " updates read";
    }

    EXPECT_TRUE(vk_test::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return std::ranges::all_of(newest, [&](const auto& key_version) {
                const auto at = handled.find(key_version.first);
                return at != handled.end() && at->second == key_version.second;
            });
        },
        60s));
    EXPECT_LE(most_waiting.load(), orders + 1) << "the queue held more than one update per order";
}

// While the order service is behind, a fill right behind its order's "working" replaces only
// an older fill: each status reaches the service (the audit trail keeps the order's path),
// the newest version of each.
TEST(OrderQueue, EachStatusAnOrderPassedThroughIsHandledTheNewestOfEach) {
    boost::asio::io_context io;
    ListenerLifetime owner;
    std::vector<std::string> handled;
    using vozira_kelvo::domain::trade_dm::order_queue_key;
    using Queue = NewestByKey<ostrel::Order, decltype(&order_queue_key), std::function<void(ostrel::Order)>>;
    auto queue = std::make_shared<Queue>(owner.gate(), io.get_executor(), "order", &order_queue_key,
                                         [&](ostrel::Order order) { handled.push_back(*order.remarks); });
    using enum vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus;
    for (auto [status, remarks] : {std::pair{working, "working"}, {filled, "first fill"}, {filled, "last fill"}}) {
        ostrel::Order order;
        order.client_order_id = "C1";
        order.status = status;
        order.remarks = remarks;
        queue->offer(std::move(order));  // the queue's task has not run yet: the service is behind
    }
    io.run();
    EXPECT_EQ(handled, (std::vector<std::string>{"working", "last fill"}));
}

}  // namespace
