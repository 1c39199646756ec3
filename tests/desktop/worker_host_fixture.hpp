#pragma once
// What a test of the desktop's side of a worker needs: a real NATS server, a folder as the
// program's resource folder (a worker program may be put there), the mode, a process table
// made up by the test and the program's shared client on that server; plus the bounded
// acknowledged-request wait made short.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/state/mode_state.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_test {

// `params` with `attempts` attempts of 150 ms, 20 ms apart.
inline vozira_kelvo::services::broker_services::AckWaitParams quick(
    vozira_kelvo::services::broker_services::AckWaitParams params, int attempts) {
    params.attempts = attempts;
    params.attempt_limit = std::chrono::milliseconds(150);
    params.pause = std::chrono::milliseconds(20);
    return params;
}

class WorkerHostFixture : public ::testing::Test {
protected:
    NatsServer server;
    TempFolder root;
    vozira_kelvo::state::ModeState modes;
    vozira_kelvo::app::AppPaths paths;
    vozira_kelvo::services::config_services::GeneralConfigService config{modes, paths};
    FakeProcessTable table;
    std::unique_ptr<vozira_shared::nats::NatsConnectionManager> bus =
        vozira_shared::nats::NatsConnectionManager::new_disconnected(server.url(), {fast_options()});

    // In mode `mode_id`, with the folder as resource folder.
    void host(const std::string& mode_id) {
        paths.resource_dir = root.path();
        vozira_kelvo::infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = mode_id;
        modes.set_mode(mode);
    }
};

}  // namespace vk_test
