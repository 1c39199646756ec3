#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/desktop/temp_folder.hpp"
#include "workers/ostrel/config/app_config.hpp"

namespace {

using namespace ostrel::config;

class Layers : public ::testing::Test {
protected:
    vk_test::TempFolder folder;
    std::filesystem::path file() const { return folder.path() / "config.yaml"; }

    AppConfig load(const CommandLine& command_line, const std::map<std::string, std::string>& env) {
        auto config = load_app_config(command_line, env, file());
        if (!config) ADD_FAILURE() << config.error().message;
        return config ? *config : AppConfig{};
    }
    std::string failure(const std::map<std::string, std::string>& env = {}) {
        auto config = load_app_config({}, env, file());
        if (config) return "loaded";
        return config.error().message;
    }
};

TEST_F(Layers, DefaultsWithoutFileVariablesOrOptions) {
    auto config = load({}, {{"HOME", "/root"}, {"VOZIRA_LOG", "debug"}});
    EXPECT_EQ(config.nats_url, "nats://127.0.0.1:4222");
    EXPECT_EQ(config.ostrel, "");
    EXPECT_EQ(config.broker_instance, "default");
    EXPECT_EQ(config.broker_config, std::nullopt);
}

TEST_F(Layers, OptionsOverVariablesOverTheFile) {
    folder.write("config.yaml", "broker_instance: a\nnats_url: nats://file:1\nostrel: zelk\n");
    EXPECT_EQ(load({}, {}).broker_instance, "a");
    EXPECT_EQ(load({}, {{"VOZIRA_BROKER_INSTANCE", "b"}}).broker_instance, "b");
    EXPECT_EQ(load({std::nullopt, "c"}, {{"VOZIRA_BROKER_INSTANCE", "b"}}).broker_instance, "c");
    EXPECT_EQ(load({}, {{"VOZIRA_NATS_URL", "nats://env:2"}}).nats_url, "nats://env:2");
    EXPECT_EQ(load({"cqg", std::nullopt}, {{"VOZIRA_OSTREL", "tt"}}).ostrel, "cqg");
    EXPECT_EQ(load({}, {{"vozira_nats_url", "nats://lower:3"}}).nats_url, "nats://lower:3");
    EXPECT_EQ(load({}, {{"VOZIRA_NATS_URL", ""}}).nats_url, "");
    EXPECT_EQ(load({"", std::nullopt}, {}).ostrel, "");
}

TEST_F(Layers, FileValuesOfEveryReadableShape) {
    folder.write("config.yaml",
                 "nats_url: 4222\nostrel: true\nunknown: [1, 2]\nbroker_config:\n  api_key: k\n  other: 1\n");
    auto config = load({}, {});
    EXPECT_EQ(config.nats_url, "4222");
    EXPECT_EQ(config.ostrel, "true");
    EXPECT_EQ(config.broker_config, (BrokerConfig{"k", std::nullopt}));
    folder.write("config.yaml", "broker_config: [k, s, extra]\n");
    EXPECT_EQ(load({}, {}).broker_config, (BrokerConfig{"k", "s"}));
    folder.write("config.yaml", "");
    EXPECT_EQ(load({}, {}).broker_instance, "default");
}

TEST_F(Layers, RefusesWhatDoesNotReadAsTheConfiguration) {
    struct Case {
        const char* yaml;
        const char* message_part;
    };
    const Case cases[] = {
        {"- a\n- b\n", "struct AppConfig"},
        {"nats_url:\n", "nats_url"},
        {"ostrel: {a: 1}\n", "ostrel"},
        {"broker_instance: [x]\n", "broker_instance"},
        {"broker_config: [k]\n", "invalid length 1, expected struct BrokerConfig with 2 elements"},
        {"broker_config: text\n", "struct BrokerConfig"},
        {"ostrel: a\nostrel: b\n", "duplicate field `ostrel`"},
        {"ostrel: [unclosed\n", "config.yaml"},
    };
    for (const auto& c : cases) {
        folder.write("config.yaml", c.yaml);
        EXPECT_NE(failure().find(c.message_part), std::string::npos) << c.yaml << " gave " << failure();
    }
    std::filesystem::remove(file());
    EXPECT_NE(failure({{"VOZIRA_BROKER_CONFIG", "x"}}).find("struct BrokerConfig"), std::string::npos);
}

TEST(CommandLine, ReadsBothOptionsAndMapsTheParsersExitCodes) {
    auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "ostrel");
        return parse_command_line(static_cast<int>(args.size()), args.data());
    };
    auto given = parse({"--ostrel", "cqg", "--broker-instance", "cqg-main"});
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->ostrel, "cqg");
    EXPECT_EQ(given->broker_instance, "cqg-main");
    auto none = parse({});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->ostrel, std::nullopt);
    EXPECT_EQ(parse({"--unknown"}).error().code, 2);
    EXPECT_EQ(parse({"stray"}).error().code, 2);
    EXPECT_EQ(parse({"--ostrel"}).error().code, 2);
    EXPECT_EQ(parse({"--version"}).error().code, 0);
    EXPECT_EQ(parse({"--help"}).error().code, 0);
}

TEST(WithoutUserInfo, DropsCredentialsFromEveryUrl) {
    EXPECT_EQ(without_user_info("nats://127.0.0.1:4222"), "nats://127.0.0.1:4222");
    EXPECT_EQ(without_user_info("nats://tok3n@127.0.0.1:4222"), "nats://127.0.0.1:4222");
    EXPECT_EQ(without_user_info("nats://u:p@ss@host:1/x@y"), "nats://host:1/x@y");
    EXPECT_EQ(without_user_info("nats://a:b@h1:1,nats://c@h2:2"), "nats://h1:1,nats://h2:2");
    EXPECT_EQ(without_user_info("secret@host"), "host");
    EXPECT_EQ(without_user_info(""), "");
}

}  // namespace
