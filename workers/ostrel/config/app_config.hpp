#pragma once
// What a worker is told before it does anything else: the NATS server, its adapter kind
// and instance, from four layers (defaults, "config.yaml", VOZIRA_ variables, command line).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workers/ostrel/result.hpp"

namespace ostrel::config {

inline constexpr std::string_view program_name = "ostrel";
inline constexpr std::string_view program_version = "0.1.0";
inline constexpr std::string_view config_file_name = "config.yaml";

// Read and kept; nothing in the worker uses it, and nothing logs it.
struct BrokerConfig {
    std::optional<std::string> api_key;
    std::optional<std::string> secret_key;
    friend bool operator==(const BrokerConfig&, const BrokerConfig&) = default;
};

struct AppConfig {
    std::string nats_url = "nats://127.0.0.1:4222";
    std::string ostrel;  // the adapter kind
    std::string broker_instance = "default";
    std::optional<BrokerConfig> broker_config;

    // Every layer read anew: the command line given to parse_command_line, the process's
    // environment, and "config.yaml" in the working directory.
    static Result<AppConfig, struct ConfigError> create();
};

struct ConfigError {
    std::string message;
};
inline std::string failure_text(const ConfigError& e) { return e.message; }

// The two keys the command line can set.
struct CommandLine {
    std::optional<std::string> ostrel;
    std::optional<std::string> broker_instance;
};

// The command line read, or the process's end: the parser's text is printed (help and
// version on standard output, a rejection on standard error) and this is its exit code,
// 0 for help and version and 2 for a rejected command line.
struct ExitNow {
    int code;
};
Result<CommandLine, ExitNow> parse_command_line(int argc, const char* const* argv);

// Keeps the command line that AppConfig::create reads for the rest of the run (the
// entry's parse, once, before anything else starts).
void install_command_line(CommandLine command_line);

// The layers merged, lowest first: defaults, the YAML file when it exists, the variables
// whose names begin with "vozira_" in any case (the rest of the name in lower case is the
// key), the command line.
Result<AppConfig, ConfigError> load_app_config(const CommandLine& command_line,
                                               const std::map<std::string, std::string>& environment,
                                               const std::filesystem::path& config_file);

// `url` (one URL or several separated by commas) without any user information, so that a
// credential in it never reaches a log line.
std::string without_user_info(std::string_view url);

}  // namespace ostrel::config
