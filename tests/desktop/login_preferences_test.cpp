// The login preferences against the real keychain (each case on a throw-away keyring of its
// own): the remembered names in the settings and their passwords in the keychain kept in
// step, the undo of a failed settings write, and what the login window is offered.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/api/register.hpp"
#include "desktop/infra/keychain/login_credentials_store.hpp"
#include "desktop/infra/keychain/secret_service.hpp"
#include "desktop/infra/persistence/dtos/settings_file.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/state/settings_state.hpp"
#include "tests/desktop/sign_in_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace login_store = vozira_kelvo::infra::keychain::login_credentials_store;
using Names = std::vector<std::string>;
using vozira_kelvo::domain::auth_dm::LoginPreferences;
using vozira_kelvo::domain::auth_dm::LoginRequest;
using vozira_kelvo::services::auth_services::SessionService;

class LoginPreferencesTest : public vk_test::SignInTest {
protected:
    // The base fixture is set up first, and the sign-in mode is chosen on top of it.
    void SetUp() override {
        SignInTest::SetUp();
        use_mode("local");
    }

    vozira_kelvo::state::SettingsState& settings() { return app.state().get<vozira_kelvo::state::SettingsState>(); }
    fs::path settings_file() { return root.path() / "config" / "settings.json"; }
    // Reads the names from the disk, while settings() gives those in memory; the cases compare
    // both to show that a change reached the file. An absent or unreadable file marks the test as
    // failed and yields no names.
    Names names_in_file() {
        using vozira_kelvo::infra::persistence::dtos::SettingsFileCompat;
        auto loaded = vozira_kelvo::infra::persistence::load_from_file<SettingsFileCompat>(settings_file());
        EXPECT_TRUE(loaded && *loaded);
        return loaded && *loaded ? (*loaded)->remembered_login_usernames : Names{};
    }
    // The names remembered before the call, with a password for each.
    void remember(const Names& names) {
        settings().set_remembered_login_usernames(names);
        // A name listed twice is saved twice with the same password, so duplicates do no harm.
        // ASSERT_TRUE leaves just this helper, not the case that called it.
        for (const auto& name : names) ASSERT_TRUE(login_store::save(name, name + "-pw"));
    }
    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> sign_in_as(const std::string& typed,
                                                                                    const std::string& password,
                                                                                    bool remember_it) {
        const LoginRequest request{typed, password, remember_it};
        // The names come from the normalized request, but the password is passed on separately as
        // typed, so its blanks survive.
        return SessionService::persist_login_preferences(app, SessionService::normalized_login_preferences(request),
                                                         password);
    }
    // Nullopt stands for a missing item; a failed load gives it too, but marks the test as failed.
    std::optional<std::string> password_of(const std::string& name) {
        auto loaded = login_store::load(name);
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::nullopt;
    }
    // settings.json cannot be replaced: a folder stands in its place.
    void break_settings_file() {
        // The folder gets a child so that it is not empty, and a plain remove cannot clear it
        // away. For that reason a case that breaks the file repeatedly has to use remove_all in
        // between.
        fs::remove(settings_file());
        fs::create_directories(settings_file() / "in-the-way");
    }
};

TEST_F(LoginPreferencesTest, ARememberedSignInPutsTheNameFirstOnceAndKeepsTenAtMost) {
    Names ten;
    // Ten names from a to j, which fills the list to its limit.
    for (char c = 'a'; c <= 'j'; ++c) ten.push_back(std::string(1, c));
    struct Case {
        const char* name;
        Names before;
        std::string typed;
        Names after;
    };
    // A typed name goes to the front, the rest keep their order, and later repeats are left out:
    // a, b, a with c typed gives c, a, b. With a to j remembered, k comes first and j falls off
    // the end.
    const Case cases[] = {
        {"new name", {"b", "c"}, "a", {"a", "b", "c"}},
        {"duplicates dropped", {"a", "b", "a"}, "c", {"c", "a", "b"}},
        {"known name moves up", {"b", "a", "c"}, "a", {"a", "b", "c"}},
        {"blanks trimmed", {"b"}, "\u3000a\u00a0 ", {"a", "b"}},
        {"ten at most", ten, "k", {"k", "a", "b", "c", "d", "e", "f", "g", "h", "i"}},
    };
    for (const auto& c : cases) {
        remember(c.before);
        ASSERT_TRUE(sign_in_as(c.typed, " typed pw ", true)) << c.name;
        // Memory and file are checked separately, as either could be right without the other.
        EXPECT_EQ(settings().remembered_login_usernames(), c.after) << c.name;
        EXPECT_EQ(names_in_file(), c.after) << c.name;
        // The front name is the trimmed one, and it is also the keychain account; the blanks
        // around the password stay.
        EXPECT_EQ(password_of(c.after.front()), " typed pw ") << c.name << ": the password exactly as typed";
    }
    // The item was saved by remember() in the last case; shortening the list does not delete it.
    EXPECT_EQ(password_of("j"), "j-pw") << "a name cut off by the limit keeps its keychain item";
    EXPECT_EQ(password_of("\u3000a\u00a0 "), std::nullopt) << "the account is the trimmed name";
}

TEST_F(LoginPreferencesTest, ASignInWithoutRememberingForgetsTheNameAndItsPassword) {
    // The name stands in the list twice, and one sign-in without remembering must remove both
    // entries.
    remember({"a", "b", "a"});
    ASSERT_TRUE(sign_in_as(" a ", "pw", false));
    EXPECT_EQ(settings().remembered_login_usernames(), Names{"b"});
    EXPECT_EQ(names_in_file(), Names{"b"});
    EXPECT_EQ(password_of("a"), std::nullopt);
    EXPECT_EQ(password_of("b"), "b-pw");

    // A name that was never remembered: the list stays, the keychain is not touched.
    ASSERT_TRUE(login_store::save("x", "kept"));
    // The name is not in the list, so there is nothing to forget, and an item that exists under it
    // stays.
    ASSERT_TRUE(sign_in_as("x", "pw", false));
    EXPECT_EQ(settings().remembered_login_usernames(), Names{"b"});
    EXPECT_EQ(password_of("x"), "kept");
}

TEST_F(LoginPreferencesTest, AFailedSettingsWritePutsTheNamesBackAndUndoesTheKeychainWrite) {
    struct Case {
        const char* name;
        std::string typed;
        bool remember;
        std::optional<std::string> password_after;  // of `typed`
    };
    // The undo depends on what the keychain held before: n had no item, so the new one is deleted;
    // a had "a-pw", which returns both after being overwritten and after being deleted.
    const Case cases[] = {
        {"new name: its item deleted again", "n", true, std::nullopt},
        {"known name: its old password back", "a", true, "a-pw"},
        {"forgotten name: its old password back", "a", false, "a-pw"},
    };
    for (const auto& c : cases) {
        // The round before left a folder with a child in place of the file, so remove_all is
        // needed. remember() then puts the starting names and passwords back.
        fs::remove_all(settings_file());
        remember({"a", "b"});
        // Broken only after the starting names are in place, so the write that fails is the one
        // made by the sign-in.
        break_settings_file();
        auto failed = sign_in_as(c.typed, "new-pw", c.remember);
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().error_code, "PV0003") << c.name;
        // The list in memory must be the old one again, although the sign-in had a different one
        // to store.
        EXPECT_EQ(settings().remembered_login_usernames(), (Names{"a", "b"})) << c.name;
        EXPECT_EQ(password_of(c.typed), c.password_after) << c.name;
    }
}

TEST_F(LoginPreferencesTest, TheLoginWindowIsOfferedThePreferredOrMostRecentNameWithItsPassword) {
    // A lambda that returns a value cannot use ASSERT_TRUE, so a failed call is marked and
    // answered with empty preferences.
    auto offered = [&](std::optional<std::string> preferred) {
        auto answer = SessionService::get_login_preferences(app, preferred);
        EXPECT_TRUE(answer);
        return answer ? *answer : LoginPreferences{};
    };
    // Nothing remembered yet: the answer is a success with default preferences.
    EXPECT_EQ(offered(std::nullopt), LoginPreferences{});

    remember({"a", "b"});
    // The preferred name is trimmed before it is looked up. Offering b does not move it up: the
    // recent names stay a, b.
    EXPECT_EQ(offered(" b\t"), (LoginPreferences{"b", "b-pw", true, {"a", "b"}}));
    // A preferred name that is not remembered is passed over, and the first of the list is offered
    // instead.
    EXPECT_EQ(offered("x"), (LoginPreferences{"a", "a-pw", true, {"a", "b"}}));
    EXPECT_EQ(offered(std::nullopt), (LoginPreferences{"a", "a-pw", true, {"a", "b"}}));
}

TEST_F(LoginPreferencesTest, NamesWithoutAPasswordAreDroppedAndTheSettingsRewritten) {
    remember({"a", "b", "c"});
    // Removed straight from the keychain, which leaves the settings with names that have no
    // password.
    ASSERT_TRUE(login_store::remove("a"));
    ASSERT_TRUE(login_store::remove("b"));
    // The preferred b has lost its password, and so has a, so the offer falls to c and the list
    // shrinks to that one name.
    auto answer = SessionService::get_login_preferences(app, "b");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (LoginPreferences{"c", "c-pw", true, {"c"}}));
    EXPECT_EQ(names_in_file(), Names{"c"});

    ASSERT_TRUE(login_store::remove("c"));
    // With the last password gone the call still succeeds; it offers nothing and writes an empty
    // list.
    answer = SessionService::get_login_preferences(app, std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, LoginPreferences{});
    EXPECT_EQ(names_in_file(), Names{});
}

TEST_F(LoginPreferencesTest, AFailedRewriteKeepsTheNamesAndReportsIt) {
    remember({"a", "b"});
    ASSERT_TRUE(login_store::remove("a"));
    // Dropping a calls for a rewrite of the settings, and that is the write made to fail here.
    break_settings_file();
    auto answer = SessionService::get_login_preferences(app, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().error_code, "PV0003");
    // The name without a password stays in the list when the shorter list cannot be written.
    EXPECT_EQ(settings().remembered_login_usernames(), (Names{"a", "b"}));
}

// The whole road: a remembered local sign-in, then the command the login window calls,
// with the password masked in the debug form of its answer.
TEST_F(LoginPreferencesTest, TheLoginCommandRemembersAndTheCommandTableOffersIt) {
    ASSERT_TRUE(login(" dana ", "pw ", true));
    // Looks the item up directly by service and account, past the login store, to show that the
    // name was trimmed and the password was not.
    auto stored = vozira_kelvo::infra::keychain::lookup_secret(login_store::service, "dana");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "pw ");

    // Goes through the program's own command table, so the command has to be registered under the
    // name used below.
    const auto handler = vozira_kelvo::api::command_handler(app, vozira_kelvo::api::program_commands());
    auto call = vk_test::make_call("get_login_preferences");
    ASSERT_TRUE(handler(call.invocation));
    // The answer to the window carries the real password, trailing blank included, as it fills the
    // login form; the masking applies to the debug text alone.
    EXPECT_EQ(call.wait(), vk_test::resolved(R"({"result":{"username":"dana","password":"pw ",)"
                                             R"("remember_credentials":true,"recent_usernames":["dana"]}})"));
    const auto debug = vozira_shared::json::debug_text(LoginPreferences{"dana", "pw ", true, {"dana"}});
    EXPECT_EQ(debug.find("pw "), std::string::npos) << debug;
}

}  // namespace
