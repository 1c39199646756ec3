#pragma once
// The shell's extension in the test host (never in the program itself): lets a test drive
// the real program's windows from outside. Each facility is switched on by an environment
// variable:
//   VOZIRA_KELVO_TEST_SCRIPT  a script file run in every window after the shell's scripts,
//                             with the operations "test:report" {line} (appends the line to
//                             VOZIRA_KELVO_TEST_REPORT), "test:emit" {topic, count, rate}
//                             (emits test events from another thread), "test:stream" {run,
//                             count, rate} and "test:echo" {seqs} (price events through the
//                             event bus, timed until the page echoes their numbers back; the
//                             run is reported when the last echo is in), and the command
//                             "test_echo" (answers its arguments);
//   VOZIRA_KELVO_TEST_PAGES   a folder whose files are served at "/__test/<name>";
//   VOZIRA_KELVO_TEST_CALLS   a file to which every page command answered is appended as a
//                             JSON line {"window","command","unserved"}, "unserved" being
//                             true for an answer that the command is not available in this
//                             build;
//   VOZIRA_KELVO_OPENER_LOG   the opener appends each URL to this file instead of opening it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/shell/desktop_shell.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::shell {

// One run of the window event benchmark: when each sequence number was emitted, how long
// its echo from the page took to come back, and the call that started the run, answered
// when the last echo is in. Emitted on the run's thread, echoed on the window thread.
struct EventRun {
    EventRun(std::string run, std::uint64_t count, std::unique_ptr<app::Responder> started)
        : name(std::move(run)), emitted(count), done(std::move(started)) {}
    void echoed(const vozira_shared::json::JsonArray& seqs, const std::optional<std::filesystem::path>& report_file);

    std::string name;
    std::vector<std::chrono::steady_clock::time_point> emitted;
    std::vector<double> latencies_ms;
    std::unique_ptr<app::Responder> done;
};

class TestHook final : public ShellExtension {
public:
    static std::unique_ptr<TestHook> from_environment();

    app::CommandHandler commands(app::CommandHandler program_commands) override;
    // The release host the environment names (VOZIRA_TEST_RELEASE_HOST and its CA and key).
    void prepare(app::AppHandle& app) override;
    void install(PageBridge& bridge, app::PageEvents& events, app::WindowHost& windows) override;
    // The opener stand-in, when the test records URLs.
    std::optional<std::function<void(std::string_view url)>> opener() const override;
    // A file of the test pages folder for a request path under "/__test/".
    std::optional<std::string> page(std::string_view request_path) const override;
    // The test script after the shell's scripts, and the engine's developer tools.
    void extend(PageWindow::Page& page) const override;

private:
    std::optional<std::string> script_;
    std::optional<std::filesystem::path> report_file_;
    std::optional<std::filesystem::path> pages_dir_;
    std::optional<std::filesystem::path> opener_log_;
    std::optional<std::filesystem::path> calls_file_;
    std::unique_ptr<app::AppHandle> bench_app_;    // the event bus over the shell's events
    std::vector<std::unique_ptr<EventRun>> runs_;  // of the event benchmark; the last one is on
    std::vector<std::jthread> emitters_;           // joined when the hook is released
};

}  // namespace vozira_kelvo::shell
