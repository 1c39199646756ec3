#pragma once
// The process-wide log output: one line per record on standard output, written by a
// writer thread so that a logging call never waits for the output.
//
//   constexpr utils::Logger bootstrap_log{"vozira_kelvo::bootstrap"};  // one per target
//   int main() {
//       auto log_guard = utils::init_stdout_non_blocking("info");
//       bootstrap_log.info("started", {{"pid", "42"}});
//   }
//
// The level filter comes from VOZIRA_LOG: a comma-separated list of directives, each a
// level ("debug") or a target prefix with its level ("vozira_shared::error=trace").

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace vozira_shared::utils {

enum class LogLevel : std::uint8_t { trace, debug, info, warn, error };

// A name=value pair printed after the message.
struct LogField {
    std::string_view name;
    std::string_view value;
};

inline constexpr std::string_view log_filter_variable = "VOZIRA_LOG";
inline constexpr std::size_t log_queue_capacity = 128'000;

// The most of an outside text (a frame, a request body, a command) that goes into a log
// line: a log line stays readable however large the text.
inline constexpr std::size_t logged_text_limit = 4096;

// `text` cut to `logged_text_limit` bytes (at a character boundary), with its full length
// noted when it was cut.
std::string capped_for_log(std::string_view text);

// Whether a record of this level and target would be written; false before any output
// is installed. Lets callers skip building expensive messages.
bool log_enabled(LogLevel level, std::string_view target);

// Formats one record and queues it for the writer thread; dropped when filtered out, when
// no output is installed, or when the queue is full. The target (the source component)
// selects the filter directive but is not printed.
void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields = {});

// The records of one target (the source component, which selects the filter directive and
// is not printed). Components keep one for their target and log through it.
class Logger {
public:
    constexpr explicit Logger(std::string_view target) : target_(target) {}

    std::string_view target() const noexcept { return target_; }
    // Whether a record of this level would be written (see log_enabled).
    bool enabled(LogLevel level) const { return log_enabled(level, target_); }

    void trace(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::trace, target_, message, fields);
    }
    void debug(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::debug, target_, message, fields);
    }
    void info(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::info, target_, message, fields);
    }
    void warn(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::warn, target_, message, fields);
    }
    void error(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::error, target_, message, fields);
    }

private:
    std::string_view target_;
};

// A unit of work: records logged on this thread while it lives carry its name. Spans nest.
class LogSpan {
public:
    explicit LogSpan(std::string name);
    ~LogSpan();
    LogSpan(const LogSpan&) = delete;
    LogSpan& operator=(const LogSpan&) = delete;
};

class LineWriter;

// Keeps the writer thread running. Destroying it writes out every line still queued and
// ends the thread; keep it for the whole life of the program.
class [[nodiscard]] LogGuard {
public:
    explicit LogGuard(std::unique_ptr<LineWriter> writer);
    LogGuard(LogGuard&&) noexcept;
    LogGuard& operator=(LogGuard&&) noexcept;
    ~LogGuard();

private:
    std::unique_ptr<LineWriter> writer_;
};

// Installs the process-wide output with the filter from VOZIRA_LOG, or `default_filter`
// when that is unset or unparsable. Lines are coloured unless NO_COLOR is non-empty.
// Only the first call installs; a later one says so on standard error and returns the
// guard of a writer that receives nothing.
LogGuard init_stdout_non_blocking(std::string_view default_filter);

}  // namespace vozira_shared::utils
