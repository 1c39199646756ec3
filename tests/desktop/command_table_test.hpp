#pragma once
// A program's states, services and command table over a configuration folder of the test's
// own and in-process windows, called as a page calls it.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "desktop/api/register.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace vk_test {

class CommandTableTest : public testing::Test {
protected:
    // `open_windows` stands in for the windows as the workspace services see them; without
    // it they see the in-process windows. `later` is the services' clock for delayed work;
    // without it they use the program's.
    explicit CommandTableTest(
        std::shared_ptr<vozira_kelvo::services::window_services::OpenWindows> open_windows = nullptr,
        std::shared_ptr<vozira_kelvo::app::DelayedTasks> later = nullptr) {
        vozira_kelvo::bootstrap::register_states(app);
        if (open_windows) app.state().manage(std::move(open_windows));
        if (later) app.state().manage(std::move(later));
        vozira_kelvo::bootstrap::register_services(app, console);
    }

    static vozira_kelvo::app::AppPaths paths_in(const std::filesystem::path& config) {
        vozira_kelvo::app::AppPaths paths;
        paths.app_config_dir = config;
        return paths;
    }

    // A call with its arguments read as the page bridge reads them: a repeated member is
    // remembered, for the command to refuse.
    CallAnswer call(const std::string& name, const std::string& args = "{}") {
        auto parsed = vozira_shared::json::parse(args, vozira_shared::json::RepeatedKeys::remembered);
        EXPECT_TRUE(parsed) << args;
        auto c = make_call(name, *parsed->get_if<vozira_shared::json::JsonObject>());
        EXPECT_TRUE(handler(c.invocation)) << name;
        return c.wait().value_or(CallAnswer{});
    }

    TempFolder temp;
    std::ostringstream console;  // the lines services print beside the log
    FakeWindowHost windows;      // none open until a test opens one
    RecordingEvents events;      // what the services sent the pages
    vozira_kelvo::app::AppHandle app{paths_in(temp.path()), &windows, &events};
    vozira_kelvo::app::CommandHandler handler = vozira_kelvo::api::register_commands(app);
};

}  // namespace vk_test
