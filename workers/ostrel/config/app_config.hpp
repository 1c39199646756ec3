#pragma once
// What a worker is told before it does anything else: the NATS server, its adapter kind
// and instance, from four layers (defaults, a YAML file named on the command line, VOZIRA_
// variables, command line).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workers/ostrel/result.hpp"

namespace ostrel::config {

inline constexpr std::string_view program_name = "ostrel";
inline constexpr std::string_view program_version = "0.1.0";
// The most a configuration file may hold; the few keys it sets fit many times over.
inline constexpr std::size_t config_file_limit = 64 * 1024;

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
    // environment, and the file its `--config` names, if any.
    static Result<AppConfig, struct ConfigError> create();
};

struct ConfigError {
    std::string message;
};
inline std::string failure_text(const ConfigError& e) { return e.message; }

// The two keys the command line can set, and the configuration file it names. The file is
// read only when named: one found in whatever folder the worker was started in could be
// anyone's (a FIFO there would block the worker for good).
struct CommandLine {
    std::optional<std::string> ostrel;
    std::optional<std::string> broker_instance;
    std::optional<std::filesystem::path> config_file;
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

// The layers merged, lowest first: defaults, the command line's YAML file, the variables
// whose names begin with "vozira_" in any case (the rest of the name in lower case is the
// key), the command line. A named file that is missing, no regular file (a FIFO, a
// device, a folder) or larger than `config_file_limit` is an error naming it.
Result<AppConfig, ConfigError> load_app_config(const CommandLine& command_line,
                                               const std::map<std::string, std::string>& environment);

// `url` (one URL or several separated by commas) without any user information, so that a
// credential in it never reaches a log line.
std::string without_user_info(std::string_view url);

}  // namespace ostrel::config
