/*
 * Builds the worker's configuration by writing each layer over the previous one in a single YAML
 * map, then reading the known keys out of that map. The parsed command line is stored once under a
 * mutex, and AppConfig::create copies it and passes it on with the process's environment. Helpers
 * report bad input by throwing, and load_app_config turns those exceptions into a ConfigError.
 */
#include "workers/ostrel/config/app_config.hpp"

#include <CLI/CLI.hpp>
#include <yaml-cpp/yaml.h>

#include <mutex>
#include <set>
#include <system_error>

#include "shared/utils/ascii.hpp"
#include "shared/utils/regular_file.hpp"

extern char** environ;

namespace ostrel::config {

namespace {

constexpr std::string_view env_prefix = "vozira_";

std::mutex command_line_mutex;
CommandLine installed_command_line;

// Thrown by the readers below and caught in load_app_config, so that nested reads need not pass an
// error up by hand.
struct InvalidConfig {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw InvalidConfig{std::move(message)}; }

// Names the node for an error text. A null node falls to the default and reads "unit value".
std::string found(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Scalar: return "string \"" + node.Scalar() + "\"";
        case YAML::NodeType::Sequence: return "sequence";
        case YAML::NodeType::Map: return "map";
        default: return "unit value";
    }
}

[[noreturn]] void wrong_type(const YAML::Node& node, std::string_view expected) {
    fail("invalid type: " + found(node) + ", expected " + std::string(expected));
}

// A text key: any scalar as written (numbers and booleans included).
std::string read_text(const YAML::Node& node, std::string_view key) {
    if (!node.IsScalar()) wrong_type(node, "a string for key `" + std::string(key) + "`");
    return node.Scalar();
}

// An absent key and an explicit null both give nothing, while a quoted empty string is kept as a
// value. A sequence or a map is an error.
std::optional<std::string> read_optional_text(const YAML::Node& node, std::string_view key) {
    if (!node || node.IsNull()) return std::nullopt;
    return read_text(node, key);
}

std::optional<BrokerConfig> read_broker_config(const YAML::Node& node) {
    constexpr std::string_view expected = "struct BrokerConfig";
    if (node.IsNull()) return std::nullopt;
    // A sequence is read by position: `[a, b]` gives api_key `a` and secret_key `b`. One element
    // alone fails with "invalid length 1"; elements past the second are not looked at.
    if (node.IsSequence()) {
        if (node.size() < 2) {
            fail("invalid length " + std::to_string(node.size()) + ", expected struct BrokerConfig with 2 elements");
        }
        return BrokerConfig{read_optional_text(node[0], "api_key"), read_optional_text(node[1], "secret_key")};
    }
    if (!node.IsMap()) wrong_type(node, expected);
    return BrokerConfig{read_optional_text(node["api_key"], "api_key"),
                        read_optional_text(node["secret_key"], "secret_key")};
}

// The file's top-level members; a repeated key is refused rather than silently replaced.
void merge_file(YAML::Node& merged, const std::filesystem::path& file) {
    auto text = vozira_shared::utils::read_regular_file(file, config_file_limit);
    if (!text) fail(file.string() + ": " + text.error().reason);
    YAML::Node root;
    try {
        root = YAML::Load(*text);
    } catch (const YAML::Exception& e) {
        fail(file.string() + ": " + e.what());
    }
    if (root.IsNull()) return;  // an empty file sets nothing
    if (!root.IsMap()) wrong_type(root, "struct AppConfig");
    std::set<std::string> seen;
    for (const auto& entry : root) {
        if (!entry.first.IsScalar()) fail("invalid key: " + found(entry.first) + ", expected a string");
        const std::string& key = entry.first.Scalar();
        if (!seen.insert(key).second) fail("duplicate field `" + key + "`");
        // The whole value is replaced under its key; nested maps are not merged member by member.
        merged[key] = entry.second;
    }
}

AppConfig read_app_config(const YAML::Node& merged) {
    AppConfig config;
    // An absent key gives a node that tests false, so the default from AppConfig stays. A key
    // written with no value is null yet present, and read_text refuses it; broker_config alone
    // accepts null.
    if (auto v = merged["nats_url"]) config.nats_url = read_text(v, "nats_url");
    if (auto v = merged["ostrel"]) config.ostrel = read_text(v, "ostrel");
    if (auto v = merged["broker_instance"]) config.broker_instance = read_text(v, "broker_instance");
    if (auto v = merged["broker_config"]) config.broker_config = read_broker_config(v);
    return config;
}

std::map<std::string, std::string> process_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        auto equals = entry.find('=');
        if (equals == std::string_view::npos) continue;
        // The split is at the first '=', so a value may itself contain more of them. For a
        // repeated name, emplace keeps the first entry.
        env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return env;
}

}  // namespace

Result<CommandLine, ExitNow> parse_command_line(int argc, const char* const* argv) {
    CLI::App app{"The broker worker: serves one broker connection's requests over NATS.",
                 std::string(program_name)};
    app.set_version_flag("-V,--version", std::string(program_name) + " " + std::string(program_version));
    std::string kind, instance, config_file;
    auto* kind_option = app.add_option("--ostrel", kind, "adapter kind (zelk or cqg)")->type_name("OSTREL");
    auto* instance_option =
        app.add_option("--broker-instance", instance, "instance name in the worker's subjects")->type_name("BROKER_INSTANCE");
    auto* config_option = app.add_option("--config", config_file, "YAML configuration file")->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 has an exit code per kind of rejection; the worker's callers know only 2.
        return ExitNow{app.exit(e) == 0 ? 0 : 2};
    }
    CommandLine command_line;
    // The count tells an option that was given from one left out. One left out stays empty and so
    // does not override the lower layers.
    if (kind_option->count() > 0) command_line.ostrel = kind;
    if (instance_option->count() > 0) command_line.broker_instance = instance;
    if (config_option->count() > 0) command_line.config_file = config_file;
    return command_line;
}

void install_command_line(CommandLine command_line) {
    std::lock_guard lock(command_line_mutex);
    installed_command_line = std::move(command_line);
}

Result<AppConfig, ConfigError> AppConfig::create() {
    CommandLine command_line;
    {
        // The lock covers just the copy; the file is read after it is released.
        std::lock_guard lock(command_line_mutex);
        command_line = installed_command_line;
    }
    return load_app_config(command_line, process_environment());
}

Result<AppConfig, ConfigError> load_app_config(const CommandLine& command_line,
                                               const std::map<std::string, std::string>& environment) {
    // The order of these steps is the precedence: each assignment overwrites what an earlier layer
    // put under the same key.
    try {
        YAML::Node merged(YAML::NodeType::Map);
        if (command_line.config_file) merge_file(merged, *command_line.config_file);
        for (const auto& [name, value] : environment) {
            std::string lower;
            for (char c : name) lower += vozira_shared::utils::to_ascii_lower(c);
            // `VOZIRA_NATS_URL` sets `nats_url`. An empty value still overrides, and keys that
            // read_app_config does not ask for have no effect. If two names differ only in case,
            // the one later in the map's order wins: `vozira_ostrel` over `VOZIRA_OSTREL`, as
            // capitals sort first. A variable holds plain text, so one that sets `broker_config`
            // is refused as the wrong type.
            if (lower.starts_with(env_prefix)) merged[lower.substr(env_prefix.size())] = value;
        }
        if (command_line.ostrel) merged["ostrel"] = *command_line.ostrel;
        if (command_line.broker_instance) merged["broker_instance"] = *command_line.broker_instance;
        return read_app_config(merged);
    } catch (const InvalidConfig& e) {
        return ConfigError{e.message};
    } catch (const YAML::Exception& e) {
        return ConfigError{e.what()};
    }
}

std::string without_user_info(std::string_view url) {
    std::string result;
    while (true) {
        auto comma = url.find(',');
        std::string_view one = url.substr(0, comma);
        auto scheme_end = one.find("://");
        std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
        auto path = one.find('/', authority);
        // The search stops at the path, so an '@' there is left alone, and it takes the last '@',
        // so a password containing one is removed whole.
        auto at = one.substr(0, path).rfind('@');
        if (at != std::string_view::npos && at >= authority) {
            result += one.substr(0, authority);
            result += one.substr(at + 1);
        } else {
            result += one;
        }
        if (comma == std::string_view::npos) return result;
        result += ',';
        url.remove_prefix(comma + 1);
    }
}

}  // namespace ostrel::config
