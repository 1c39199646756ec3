#pragma once
// The shell's extension in the test host (never in the program itself): lets a test drive
// the real program's windows from outside. Each facility is switched on by an environment
// variable:
//   VOZIRA_KELVO_TEST_SCRIPT  a script file run in every window after the shell's scripts,
//                             with the operations "test:report" {line} (appends the line to
//                             VOZIRA_KELVO_TEST_REPORT), "test:emit" {topic, count, rate}
//                             (emits test events from another thread), and the command
//                             "test_echo" (answers its arguments);
//   VOZIRA_KELVO_TEST_PAGES   a folder whose files are served at "/__test/<name>";
//   VOZIRA_KELVO_OPENER_LOG   the opener appends each URL to this file instead of opening it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/desktop_shell.hpp"

namespace vozira_kelvo::shell {

class TestHook final : public ShellExtension {
public:
    static std::unique_ptr<TestHook> from_environment();

    app::CommandHandler commands(app::CommandHandler program_commands) override;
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
    std::vector<std::jthread> emitters_;  // joined when the hook is released
};

}  // namespace vozira_kelvo::shell
