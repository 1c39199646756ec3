#pragma once
// The program's command table joined to a NATS server of the test's own, in a mode of the
// test's choice (mode `zelk` at first). Its requests give up after a second, so a silent
// worker's time-out comes soon.

#include <chrono>
#include <memory>
#include <string>

#include "desktop/state/mode_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "tests/desktop/command_table_test.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_test {

class CommandTableOnBus : public CommandTableTest {
protected:
    explicit CommandTableOnBus(
        std::shared_ptr<vozira_kelvo::services::window_services::OpenWindows> open_windows = nullptr)
        : CommandTableTest(std::move(open_windows)) {
        auto options = fast_options();
        options.request_timeout = std::chrono::seconds(1);
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(
            vozira_shared::nats::NatsConnectionManager::new_disconnected(
                server.url(), {.client = options, .pause = [](vozira_shared::nats::PauseMillis) {}})));
        set_mode("zelk");
    }

    void set_mode(const std::string& mode) {
        vozira_kelvo::infra::config::ModeConfig config;
        config.mode_id = config.mode_type = mode;
        app.state().get<vozira_kelvo::state::ModeState>().set_mode(config);
    }

    NatsServer server;
};

}  // namespace vk_test
