/*
 * Checks how defaults, a YAML file, environment variables and command-line options combine into
 * one configuration, and which input is refused. The fixture keeps a temporary folder and the path
 * that the next load will name; writing a file sets that path, so each later load in the test
 * reads the file as last written. One helper expects the load to succeed and returns the
 * configuration, the other returns the error message. Two separate tests cover the parsing of the
 * options and the removal of credentials from URLs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include "tests/desktop/temp_folder.hpp"
#include "workers/ostrel/config/app_config.hpp"

namespace {

using namespace ostrel::config;

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and no
// file named.
class Layers : public ::testing::Test {
protected:
    vk_test::TempFolder folder;
    std::filesystem::path file() const { return folder.path() / "config.yaml"; }
    // The file the command line names: none until a test writes one.
    std::optional<std::filesystem::path> named;

    void write(const std::string& yaml) {
        folder.write("config.yaml", yaml);
        named = file();
    }
    // Overwrites the config_file of the options it is given, so a test picks the file through
    // `named`. A failed load is recorded as a test failure and yields a default AppConfig, which
    // lets the remaining checks run.
    AppConfig load(CommandLine command_line, const std::map<std::string, std::string>& env) {
        command_line.config_file = named;
        auto config = load_app_config(command_line, env);
        if (!config) ADD_FAILURE() << config.error().message;
        return config ? *config : AppConfig{};
    }
    // A load that succeeds gives "loaded", which contains none of the expected message parts, so
    // the caller's check fails and shows why.
    std::string failure(const std::map<std::string, std::string>& env = {}) {
        CommandLine command_line;
        command_line.config_file = named;
        auto config = load_app_config(command_line, env);
        if (config) return "loaded";
        return config.error().message;
    }
};

TEST_F(Layers, DefaultsWithoutFileVariablesOrOptions) {
    // HOME and VOZIRA_LOG stand for variables that set no field here; their presence must not
    // disturb the load.
    auto config = load({}, {{"HOME", "/root"}, {"VOZIRA_LOG", "debug"}});
    EXPECT_EQ(config.nats_url, "nats://127.0.0.1:4222");
    EXPECT_EQ(config.ostrel, "");
    EXPECT_EQ(config.broker_instance, "default");
    EXPECT_EQ(config.broker_config, std::nullopt);
}

TEST_F(Layers, OptionsOverVariablesOverTheFile) {
    write("broker_instance: a\nnats_url: nats://file:1\nostrel: zelk\n");
    EXPECT_EQ(load({}, {}).broker_instance, "a");
    EXPECT_EQ(load({}, {{"VOZIRA_BROKER_INSTANCE", "b"}}).broker_instance, "b");
    // The options are given by position: ostrel, broker instance, config file. load() fills in the
    // last one itself.
    EXPECT_EQ(load({std::nullopt, "c", std::nullopt}, {{"VOZIRA_BROKER_INSTANCE", "b"}}).broker_instance, "c");
    EXPECT_EQ(load({}, {{"VOZIRA_NATS_URL", "nats://env:2"}}).nats_url, "nats://env:2");
    EXPECT_EQ(load({"cqg", std::nullopt, std::nullopt}, {{"VOZIRA_OSTREL", "tt"}}).ostrel, "cqg");
    // Variable names match in lower case too.
    EXPECT_EQ(load({}, {{"vozira_nats_url", "nats://lower:3"}}).nats_url, "nats://lower:3");
    // An empty variable or option still counts as given: it replaces the file's value with an
    // empty string instead of falling through to it.
    EXPECT_EQ(load({}, {{"VOZIRA_NATS_URL", ""}}).nats_url, "");
    EXPECT_EQ(load({"", std::nullopt, std::nullopt}, {}).ostrel, "");
}

TEST_F(Layers, FileValuesOfEveryReadableShape) {
    // Plain numbers and booleans are taken as their text, an unknown key is ignored, and a mapping
    // may leave out the second member of broker_config.
    write("nats_url: 4222\nostrel: true\nunknown: [1, 2]\nbroker_config:\n  api_key: k\n  other: 1\n");
    auto config = load({}, {});
    EXPECT_EQ(config.nats_url, "4222");
    EXPECT_EQ(config.ostrel, "true");
    EXPECT_EQ(config.broker_config, (BrokerConfig{"k", std::nullopt}));
    // A list fills the members by position; what follows the second element is dropped.
    write("broker_config: [k, s, extra]\n");
    EXPECT_EQ(load({}, {}).broker_config, (BrokerConfig{"k", "s"}));
    write("");
    EXPECT_EQ(load({}, {}).broker_instance, "default");
}

TEST_F(Layers, RefusesWhatDoesNotReadAsTheConfiguration) {
    struct Case {
        const char* yaml;
        const char* message_part;
    };
    // A key without a value is refused instead of falling back to the default, and a list for
    // broker_config needs both elements. The last case is broken YAML, where the message names the
    // file.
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
        write(c.yaml);
        EXPECT_NE(failure().find(c.message_part), std::string::npos) << c.yaml << " gave " << failure();
    }
    // With no file named, the error can come only from the variable, whose plain text cannot form
    // a broker_config.
    named.reset();
    EXPECT_NE(failure({{"VOZIRA_BROKER_CONFIG", "x"}}).find("struct BrokerConfig"), std::string::npos);
}

TEST_F(Layers, OnlyANamedRegularFileOfBoundedSizeIsRead) {
    // A file in the working folder that nobody named is never opened.
    folder.write("config.yaml", "ostrel: from-the-working-folder\n");
    EXPECT_EQ(load({}, {}).ostrel, "");

    // A FIFO would block a reader for good; a device streams without end.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.yaml").c_str(), 0600), 0);
    write(std::string(config_file_limit, '#'));  // a comment filling the limit is still read
    EXPECT_EQ(load({}, {}).broker_instance, "default");
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {folder.path() / "fifo.yaml", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder.path(), "Is a directory"},
        {folder.path() / "missing.yaml", "No such file or directory"},
    };
    // The path is set directly, since write() would name a regular file. The whole message is
    // compared: the path, a colon and the reason.
    for (const auto& [path, reason] : refused) {
        named = path;
        EXPECT_EQ(failure(), path.string() + ": " + reason);
    }
    // One byte past the limit is enough to be refused, so the limit itself is the largest size
    // accepted.
    write(std::string(config_file_limit + 1, '#'));
    EXPECT_EQ(failure(), file().string() + ": larger than " + std::to_string(config_file_limit) + " bytes");
}

TEST(CommandLine, ReadsTheOptionsAndMapsTheParsersExitCodes) {
    // Puts a program name first, as in a real argv, so that the parser does not take the first
    // option for it.
    auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "ostrel");
        return parse_command_line(static_cast<int>(args.size()), args.data());
    };
    auto given = parse({"--ostrel", "cqg", "--broker-instance", "cqg-main", "--config", "/etc/w.yaml"});
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->ostrel, "cqg");
    EXPECT_EQ(given->broker_instance, "cqg-main");
    EXPECT_EQ(given->config_file, std::filesystem::path("/etc/w.yaml"));
    auto none = parse({});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->ostrel, std::nullopt);
    EXPECT_EQ(none->config_file, std::nullopt);
    EXPECT_EQ(parse({"--unknown"}).error().code, 2);
    EXPECT_EQ(parse({"stray"}).error().code, 2);
    EXPECT_EQ(parse({"--ostrel"}).error().code, 2);
    // --version and --help also come back as errors, because there is no command line to go on
    // with, but their code 0 lets the program exit as successful.
    EXPECT_EQ(parse({"--version"}).error().code, 0);
    EXPECT_EQ(parse({"--help"}).error().code, 0);
}

TEST(WithoutUserInfo, DropsCredentialsFromEveryUrl) {
    EXPECT_EQ(without_user_info("nats://127.0.0.1:4222"), "nats://127.0.0.1:4222");
    EXPECT_EQ(without_user_info("nats://tok3n@127.0.0.1:4222"), "nats://127.0.0.1:4222");
    // The user info ends at the last @ before the path, so a password may contain one itself, and
    // the @ in /x@y stays.
    EXPECT_EQ(without_user_info("nats://u:p@ss@host:1/x@y"), "nats://host:1/x@y");
    // Each URL of a comma-separated list is handled on its own, and a host without a scheme loses
    // its user info as well.
    EXPECT_EQ(without_user_info("nats://a:b@h1:1,nats://c@h2:2"), "nats://h1:1,nats://h2:2");
    EXPECT_EQ(without_user_info("secret@host"), "host");
    EXPECT_EQ(without_user_info(""), "");
}

}  // namespace
