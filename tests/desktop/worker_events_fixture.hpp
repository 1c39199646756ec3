#pragma once
// What a test of the desktop's worker event listeners needs: a real NATS server, an
// application handle whose page events are recorded (with in-process windows), the program's shared client on that
// server, a client in the worker's place, and a runtime thread for the listeners.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/app/app_handle.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_test {

// An order with a client order id and no times: every copy is stored and emitted.
inline std::string keyed_order_text() {
    vozira_shared::nats::nats_payload::ostrel::Order order;
    order.client_order_id = "C1";
    return vozira_shared::json::write_text(order);
}

class WorkerEventsFixture : public ::testing::Test {
protected:
    NatsServer server;
    RecordingEvents events;
    FakeWindowHost windows;
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, &windows, &events};
    std::ostringstream console;
    std::unique_ptr<vozira_shared::nats::NatsConnectionManager> bus =
        vozira_shared::nats::NatsConnectionManager::new_disconnected(
            server.url(), {.client = fast_options(), .pause = [](vozira_shared::nats::PauseMillis) {}});
    vozira_shared::nats::NatsClient worker = connect_or_die(server.url());
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
    std::thread runner;

    void TearDown() override {
        io.stop();
        if (runner.joinable()) runner.join();
    }

    // The program's states and services, after those the test registered first.
    void register_program() {
        vozira_kelvo::bootstrap::register_states(app);
        vozira_kelvo::bootstrap::register_services(app, console);
    }

    // How many events went out on `topic`.
    std::size_t sent_on(std::string_view topic) const {
        std::size_t count = 0;
        for (const auto& event : events.sent()) count += event.topic == topic;
        return count;
    }

    void run_listeners() {
        runner = std::thread([this] { io.run(); });
    }

    // Publishes `body` on `subject` until `arrived` holds: the subscription may not be active yet.
    template <class Arrived>
    bool deliver(const std::string& subject, const std::string& body, Arrived arrived) {
        return eventually(
            [&] {
                worker.publish(subject, body);
                worker.flush(std::chrono::seconds(1));
                return eventually(arrived, std::chrono::milliseconds(20));
            },
            std::chrono::seconds(10));
    }
};

}  // namespace vk_test
