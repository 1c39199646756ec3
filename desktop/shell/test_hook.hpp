#pragma once
// Test builds only (VK_SHELL_TEST_HOOK; never in release builds): lets a test drive the
// real program's windows from outside. Each facility is switched on by an environment
// variable:
//   VOZIRA_KELVO_TEST_SCRIPT  a script file run in every window after the shell's scripts,
//                             with the operations "test:report" {line} (appends the line to
//                             VOZIRA_KELVO_TEST_REPORT), "test:emit" {topic, count, rate}
//                             (emits test events from another thread) and "test:open_window"
//                             {label, path}, and the command "test_echo" (answers its arguments);
//   VOZIRA_KELVO_TEST_PAGES   a folder whose files are served at "/__test/<name>";
//   VOZIRA_KELVO_OPENER_LOG   the opener appends each URL to this file instead of opening it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/window_host.hpp"
#include "desktop/shell/page_bridge.hpp"

namespace vozira_kelvo::shell {

class TestHook {
public:
    static std::unique_ptr<TestHook> from_environment();

    const std::optional<std::string>& script() const { return script_; }
    // The opener stand-in, when the test records URLs.
    std::optional<std::function<void(std::string_view)>> opener() const;
    // A file of the test pages folder for a request path under "/__test/".
    std::optional<std::string> test_page(std::string_view request_path) const;

    app::CommandHandler wrap(app::CommandHandler commands) const;
    void install(PageBridge& bridge, app::PageEvents& events, app::WindowHost& windows);

private:
    std::optional<std::string> script_;
    std::optional<std::filesystem::path> report_file_;
    std::optional<std::filesystem::path> pages_dir_;
    std::optional<std::filesystem::path> opener_log_;
    std::vector<std::jthread> emitters_;  // joined when the hook is released
};

}  // namespace vozira_kelvo::shell
