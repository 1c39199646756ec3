#pragma once
// A test of the real `Ostrel` program as a child process against a real nats-server that
// admits only the run's user key: the worker's start and the requests asked of it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_test {

using namespace std::chrono_literals;

class Worker : public ::testing::Test {
protected:
    // The run's user key: the server admits only it, the worker gets its seed and the
    // server's certificate from the environment.
    const vozira_shared::nats::UserNkey key = vozira_shared::nats::new_user_nkey();
    const std::string seed = key.seed;
    vk_test::NatsServer server{{.user_nkey = key.public_key}};
    vk_test::TempFolder folder;  // the worker's working directory

    // The variables every worker of a test gets: the server with the key's seed, nothing
    // inherited that could name another server or kind.
    std::vector<EnvChange> env(std::vector<EnvChange> more = {}) const {
        std::vector<EnvChange> all{{"VOZIRA_NATS_URL", server.url()},
                                   {"VOZIRA_NATS_TOKEN", seed},
                                   {"VOZIRA_NATS_SERVER_NAME", std::nullopt},
                                   {"VOZIRA_NATS_CA", server.certificate()},
                                   {"VOZIRA_OSTREL", std::nullopt},
                                   {"VOZIRA_BROKER_INSTANCE", std::nullopt},
                                   {"VOZIRA_LOG", std::nullopt},
                                   {"NO_COLOR", "1"}};
        for (auto& change : more) {
            std::erase_if(all, [&](const EnvChange& c) { return c.name == change.name; });
            all.push_back(std::move(change));
        }
        return all;
    }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args, std::vector<EnvChange> more = {}) {
        return std::make_unique<ChildProcess>(OSTREL_PATH, args, env(std::move(more)), folder.path().string());
    }
    ChildOutput run(const std::vector<std::string>& args, std::vector<EnvChange> more = {}) {
        return start(args, std::move(more))->finish(60s);
    }

    vozira_shared::nats::NatsClient client() {
        return vk_test::connect_or_die(server.url(), server.access(seed, vk_test::fast_options()));
    }

    // The reply to `body` on `subject`, asked again until some worker answers (a worker
    // subscribes a moment after it starts); nothing after 15 s.
    std::optional<std::string> ask(const std::string& subject, const std::string& body = "") {
        return ask_until_answered(client(), subject, body);
    }
};

}  // namespace vk_test
