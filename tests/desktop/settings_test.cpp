// The settings on a real temporary configuration folder, through the command table as the
// pages call it: the payload, the file's exact text, clamping, the tolerant file reader and
// the requests that fail to decode without changing anything.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/services/general_services/settings_service.hpp"
#include "tests/desktop/command_table_test.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
namespace fs = std::filesystem;
using services::general_services::SettingsService;

// Works on the settings from two sides, by commands that take JSON text and by the service's own
// load and persist calls, both acting on one shared state. A test changes something on one side
// and then looks at the payload, the state or the file. This constant is the payload of an
// untouched state and serves as the yardstick wherever nothing may have changed. Its keys are
// sorted by name and written in camel case, whereas the file has an order of its own, mostly snake
// case names, and also the timestamps and remembered login names that the payload leaves out.
const std::string default_payload =
    R"({"appEnv":"production","confirmCloseActions":true,"confirmOrderAddActions":true,)"
    R"("confirmOrderAmendActions":true,"confirmOrderCancelActions":true,"language":"en",)"
    R"("network":{"demo":{"marketData":[{"ip":"localhost","port":11100}],"trade":[{"ip":"localhost","port":11100}]},)"
    R"("production":{"marketData":[{"ip":"127.0.0.1","port":8080}],"trade":[{"ip":"127.0.0.1","port":8080}]}},)"
    R"("orderAlertSoundEnabled":true,"orderAlertSoundRepeatEnabled":true,"orderAlertSoundRepeatIntervalMs":60000,)"
    R"("orderAlertTimeoutMs":3000,"theme":"light","uiDensity":"comfortable","uiScale":100})";

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Settings : public vk_test::CommandTableTest {
protected:
    std::string payload() { return call("get_app_settings").json; }
    SettingsService& service() { return app.state().get<SettingsService>(); }
    // A reference to the live state, so a read after a command sees what that command changed.
    const state::SettingsState& settings() { return app.state().get<state::SettingsState>(); }

    // The base class is built before this member, so its temporary folder already exists here.
    fs::path file = temp.path() / "settings.json";
};

TEST_F(Settings, FreshStateAnswersTheDefaultsInKeyOrder) {
    EXPECT_EQ(call("get_app_settings"), vk_test::resolved(R"({"result":)" + default_payload + "}"));
    // A missing file is not an error: loading succeeds and leaves the state alone.
    ASSERT_TRUE(service().load_from_repo()) << "no file keeps the defaults";
    EXPECT_EQ(payload(), R"({"result":)" + default_payload + "}");
}

TEST_F(Settings, FileHasTheSixteenMembersInOrder) {
    auto record = service().settings_file();
    // The record is a copy, so these edits do not touch the service's state. A fixed time makes
    // the complete text comparable, and its `.120` must come out with the trailing zero.
    record.timestamps.create_time = *vozira_shared::utils::parse_rfc3339("2026-03-14T09:26:53.120Z");
    record.remembered_login_usernames = {"anna"};
    EXPECT_EQ(json::write_text(record, 2), R"({
  "theme": "light",
  "language": "en",
  "timestamps": {
    "create_time": "2026-03-14T09:26:53.120Z"
  },
  "app_env": "production",
  "network": {
    "production": {
      "trade": [
        {
          "ip": "127.0.0.1",
          "port": 8080
        }
      ],
      "marketData": [
        {
          "ip": "127.0.0.1",
          "port": 8080
        }
      ]
    },
    "demo": {
      "trade": [
        {
          "ip": "localhost",
          "port": 11100
        }
      ],
      "marketData": [
        {
          "ip": "localhost",
          "port": 11100
        }
      ]
    }
  },
  "ui_scale": 100,
  "ui_density": "comfortable",
  "confirm_close_actions": true,
  "confirm_order_add_actions": true,
  "confirm_order_amend_actions": true,
  "confirm_order_cancel_actions": true,
  "order_alert_timeout_ms": 3000,
  "order_alert_sound_enabled": true,
  "order_alert_sound_repeat_enabled": true,
  "order_alert_sound_repeat_interval_ms": 60000,
  "remembered_login_usernames": [
    "anna"
  ]
})");
}

TEST_F(Settings, UpdateClampsAppliesAndWritesTheFile) {
    // Three values lie outside their ranges and are pulled to the nearest bound: scale 200 becomes
    // 120, timeout 0 becomes 1 and interval 500 becomes 1000. The unknown member is ignored and
    // does not make the request fail.
    EXPECT_EQ(call("update_app_settings",
                   R"({"req":{"ui_scale":200,"order_alert_timeout_ms":0,"order_alert_sound_repeat_interval_ms":500,)"
                   R"("app_env":"demo","ui_density":"compact","confirm_close_actions":false,"unknown":1}})"),
              vk_test::resolved(R"({"result":"success"})"));
    EXPECT_EQ(settings().ui_scale(), 120);
    EXPECT_EQ(settings().close_actions().order_alert_timeout_ms, 1u);
    EXPECT_EQ(settings().close_actions().order_alert_sound_repeat_interval_ms, 1000u);
    // The closing brace belongs to the match, as `uiScale` is the last key of the payload.
    EXPECT_NE(payload().find(R"("uiScale":120})"), std::string::npos);

    const std::string text = read_all(file);
    EXPECT_NE(text.find("\"ui_scale\": 120,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"app_env\": \"demo\","), std::string::npos) << text;
    // The mask leaves just the permission bits of owner, group and others, which must amount to
    // 0600: nobody but the owner reads or writes the file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Null and absent leave a setting as it is; an empty request still rewrites the file.
    EXPECT_EQ(call("update_app_settings", R"({"req":{"app_env":null}})").kind, vk_test::CallAnswer::Kind::resolved);
    // Still `demo` from the first request, which shows that null does not reset a setting to its
    // default.
    EXPECT_EQ(settings().app_env(), domain::general_dm::AppEnvironment::demo);
    // With the file gone, its existence after the empty request can only come from a new write.
    fs::remove(file);
    EXPECT_EQ(call("update_app_settings", R"({"req":{}})").kind, vk_test::CallAnswer::Kind::resolved);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(Settings, RequestsThatFailToDecodeChangeNothing) {
    // Clamping helps only values that decode. 70000 is above the 65535 that 16 bits hold, and
    // 4294967296 is one more than 32 bits hold, so both are rejected, while the 200 of the former
    // test was accepted and clamped.
    for (const char* req : {R"({"ui_scale":70000})", R"({"order_alert_timeout_ms":4294967296})",
                            R"({"network":{"production":{}}})", R"({"ui_density":"roomy"})",
                            R"({"confirm_close_actions":"yes"})"}) {
        auto answer = call("update_app_settings", std::string(R"({"req":)") + req + "}");
        EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << req;
    }
    // The message names the full path of the bad member, and the allowed values in a fixed order.
    EXPECT_EQ(call("update_app_settings", R"({"req":{"ui_density":"roomy"}})").json,
              "\"invalid args `req` for command `update_app_settings`: unknown variant `roomy`, expected one of "
              "`compact`, `comfortable`, `spacious` in `req.ui_density`\"");
    EXPECT_EQ(call("change_theme", R"({"req":{}})").json,
              "\"invalid args `req` for command `change_theme`: missing field `new_theme`\"");
    EXPECT_EQ(payload(), R"({"result":)" + default_payload + "}");
    // Even an empty request writes the file, so its absence shows that none of these got past
    // decoding.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Settings, ThemeAndLanguageChangesStayInMemoryUntilTheNextWrite) {
    EXPECT_EQ(call("change_theme", R"({"req":{"new_theme":"dark"}})"), vk_test::resolved(R"({"result":"success"})"));
    EXPECT_EQ(call("change_language", R"({"req":{"new_language":"zh"}})"),
              vk_test::resolved(R"({"result":"success"})"));
    EXPECT_NE(payload().find(R"("theme":"dark")"), std::string::npos);
    EXPECT_NE(payload().find(R"("language":"zh")"), std::string::npos);
    // Unlike `update_app_settings`, these two commands do not save; the explicit persist below
    // does.
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(service().persist_to_repo());
    // Only the start is compared, because the creation time comes right after these two members.
    EXPECT_TRUE(read_all(file).starts_with("{\n  \"theme\": \"dark\",\n  \"language\": \"zh\",\n"));
}

// The tolerant reader: each file text and what the state holds after loading it.
TEST_F(Settings, LoadingTakesOlderAndOddFilesAsThePartsSay) {
    // Each case needs a creation time to load at all. This one has an offset instead of `Z`; it is
    // the same instant as 09:26:53 UTC.
    const std::string head = R"("timestamps":{"create_time":"2026-03-14T17:26:53+08:00"})";
    struct Case {
        std::string members;
        std::function<void(const state::SettingsState&)> check;
    };
    using domain::general_dm::Language;
    using domain::general_dm::Theme;
    // For login names, the older single name counts when `remember_login_password` is true and is
    // trimmed, but with `remember_login_username` alone it is dropped. A list takes precedence
    // even if nothing of it remains, so `bo` is not used. List entries are trimmed, then empty
    // ones and exact repeats go: ` anna`, `anna`, an empty one and `Anna` leave `anna` and `Anna`.
    const std::vector<Case> cases{
        {R"("theme":"Dark","language":"CHINESE")",
         [](auto& s) {
             // Case does not matter, and the language may be given by its English name as well as
             // by its code.
             EXPECT_EQ(s.theme.get(), Theme::dark);
             EXPECT_EQ(s.language.get(), Language::zh);
         }},
        {R"("theme":"night","language":"zh ")",
         [](auto& s) {
             // Unknown words fall back to the defaults without failing the load. Theme and
             // language are not trimmed, so `zh ` with its trailing space counts as unknown.
             EXPECT_EQ(s.theme.get(), Theme::light);
             EXPECT_EQ(s.language.get(), Language::en);
         }},
        {R"("theme":"light","language":"en","ui_scale":150,"order_alert_timeout_ms":100000,)"
         R"("order_alert_sound_repeat_interval_ms":10)",
         [](auto& s) {
             // The upper bounds: 150 becomes 120 and 100000 becomes 60000. The interval of 10 is
             // raised to its lower bound of 1000.
             EXPECT_EQ(s.ui_scale(), 120);
             EXPECT_EQ(s.close_actions().order_alert_timeout_ms, 60000u);
             EXPECT_EQ(s.close_actions().order_alert_sound_repeat_interval_ms, 1000u);
         }},
        {R"("theme":"light","language":"en","ui_scale":50,"order_alert_timeout_ms":0,)"
         R"("order_alert_sound_repeat_interval_ms":999999)",
         [](auto& s) {
             // The opposite ends: 50 becomes 80, 0 becomes 1, and the interval of 999999 is cut to
             // 300000.
             EXPECT_EQ(s.ui_scale(), 80);
             EXPECT_EQ(s.close_actions().order_alert_timeout_ms, 1u);
             EXPECT_EQ(s.close_actions().order_alert_sound_repeat_interval_ms, 300000u);
         }},
        {R"("theme":"light","language":"en","remember_login_password":true,"remembered_login_username":"  anna ")",
         [](auto& s) { EXPECT_EQ(s.remembered_login_usernames(), std::vector<std::string>{"anna"}); }},
        {R"("theme":"light","language":"en","remember_login_username":true,"remembered_login_username":"anna")",
         [](auto& s) { EXPECT_TRUE(s.remembered_login_usernames().empty()); }},
        {R"("theme":"light","language":"en","remembered_login_usernames":[" anna","anna","","Anna"])",
         [](auto& s) { EXPECT_EQ(s.remembered_login_usernames(), (std::vector<std::string>{"anna", "Anna"})); }},
        {R"("theme":"light","language":"en","remembered_login_usernames":[" "],"remember_login_credentials":true,)"
         R"("remembered_login_username":"bo")",
         [](auto& s) { EXPECT_TRUE(s.remembered_login_usernames().empty()); }},
        {R"("theme":"light","language":"en","network":{"production":{"trade":[]},"demo":{}})",
         [](auto& s) {
             // A list that is absent reads as empty. Both environments must still be present, even
             // if as empty objects; a file without `demo` fails to load.
             EXPECT_TRUE(s.network_settings().production.market_data.empty());
             EXPECT_TRUE(s.network_settings().demo.trade.empty());
         }},
    };
    for (const auto& [members, check] : cases) {
        SCOPED_TRACE(members);
        // A state and service of its own for each case, so a value loaded by one cannot pass for
        // the result of the next. The paths are the app's, so the loader reads the file written
        // just below.
        state::SettingsState fresh;
        SettingsService loader(fresh, app.paths());
        temp.write("settings.json", "{" + head + "," + members + "}");
        ASSERT_TRUE(loader.load_from_repo());
        check(fresh);
    }
}

TEST_F(Settings, FilesThatFailToDecodeLeaveTheDefaultsAndTheFile) {
    // In turn: no timestamps, a time that does not parse, a scale too large to decode, a network
    // without `demo`, and a member given twice.
    for (const char* text : {R"({"theme":"dark","language":"en"})",
                             R"({"theme":"dark","language":"en","timestamps":{"create_time":"x"}})",
                             R"({"theme":"dark","language":"en","timestamps":{"create_time":"2026-03-14T09:26:53Z"},"ui_scale":70000})",
                             R"({"theme":"dark","language":"en","timestamps":{"create_time":"2026-03-14T09:26:53Z"},"network":{"production":{}}})",
                             R"({"theme":"dark","theme":"light","language":"en","timestamps":{"create_time":"2026-03-14T09:26:53Z"}})"}) {
        SCOPED_TRACE(text);
        temp.write("settings.json", text);
        auto loaded = service().load_from_repo();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().error_code, "PV0004");
        // Each file asks for the dark theme, yet the payload keeps the light one: a load that
        // fails applies nothing, not even the members that were valid.
        EXPECT_EQ(payload(), R"({"result":)" + default_payload + "}");
        EXPECT_EQ(read_all(file), text);
    }
}

TEST_F(Settings, UnknownMembersAreDroppedByTheNextWrite) {
    temp.write("settings.json",
               R"({"theme":"dark","language":"zh","timestamps":{"create_time":"2026-03-14T09:26:53Z"},"extra":[1]})");
    ASSERT_TRUE(service().load_from_repo());
    // Loading accepts the unknown member but does not keep it, so writing the state back is what
    // removes it from the file.
    ASSERT_TRUE(service().persist_to_repo());
    const std::string text = read_all(file);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\n  \"theme\": \"dark\",\n  \"language\": \"zh\",\n")) << text;
}

}  // namespace
