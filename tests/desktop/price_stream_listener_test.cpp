// A price stream on a worker's subject, in bursts that come while its listener gathers and
// bursts larger than one batch: every tick reaches the handler once, in the order sent.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/infra/nats_manager/event_listener.hpp"
#include "tests/desktop/worker_events_fixture.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace std::chrono_literals;
using namespace vozira_kelvo::infra::nats_manager;

using PriceStream = vk_test::WorkerEventsFixture;

std::string tick_text(std::uint64_t seq) {
    ostrel::MarketDataPriceEnvelope tick;
    tick.price.contract_id = "TGX\\tb\\202612";
    tick.price.volume = seq;
    return json::write_text(tick);
}

TEST_F(PriceStream, EveryTickReachesTheHandlerOnceInTheOrderSent) {
    static_assert(gathers_per_wake_up<ostrel::MarketDataPriceEnvelope>);
    const std::string subject = "broker.zelk.default.mktdata.price.evt";
    constexpr std::uint64_t first = 1;
    // Bursts of a few ticks (each in one gathering) and of several batches.
    const std::vector<std::uint64_t> bursts{1, 3, 7, listener_batch - 1, listener_batch, listener_batch + 1,
                                            5 * listener_batch + 3, 2, 1000};

    std::mutex mutex;
    std::vector<std::uint64_t> handled;  // the stream's ticks, the probes (0) left out
    std::atomic<bool> probed = false;
    ListenerLifetime owner;
    sub_subject_and_spawn_listener<ostrel::MarketDataPriceEnvelope>(
        owner, *bus, io.get_executor(), subject, "price", [&](ostrel::MarketDataPriceEnvelope&& tick) {
            if (tick.price.volume == 0) return probed.store(true);
            std::lock_guard lock(mutex);
            handled.push_back(tick.price.volume);
        });
    run_listeners();
    auto handled_count = [&] {
        std::lock_guard lock(mutex);
        return handled.size();
    };
    ASSERT_TRUE(deliver(subject, tick_text(0), [&] { return probed.load(); }));

    std::vector<std::uint64_t> sent;
    for (const auto burst : bursts) {
        for (std::uint64_t n = 0; n < burst; ++n) {
            sent.push_back(first + sent.size());
            ASSERT_TRUE(worker.publish(subject, tick_text(sent.back())));
        }
        worker.flush(5s);
        ASSERT_TRUE(vk_test::eventually([&] { return handled_count() >= sent.size(); }, 30s))
            << handled_count() << " of " << sent.size() << " ticks handled";
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, sent);
}

}  // namespace
