// The local sign-in's password check: the first sign-in of a user name enrols its
// password's hash in the user's folder, later ones must match it, and a refusal stores
// nothing and opens nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/desktop/sign_in_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LocalSignIn : public vk_test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        use_mode("local");
    }
    fs::path hash_file(const std::string& user) { return root.path() / "config" / user / "local_password.json"; }
    std::string text_of(const fs::path& file) {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Signed out again, as far as the sign-in is concerned: no session, only the login window.
    void sign_out() {
        sessions().clear_vozira_kelvo_session();
        windows.windows.clear();
        vozira_kelvo::app::NewWindow login_window;
        login_window.label = "login";
        login_window.route = "/login";
        ASSERT_TRUE(windows.create_window(login_window));
    }
};

TEST_F(LocalSignIn, TheFirstSignInEnrolsTheNameAndLaterOnesMustGiveTheSamePassword) {
    const std::string password = " pass word\t";
    auto first = login("dana", password);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->token, "local-token-dana");

    const auto file = hash_file("dana");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto stored = text_of(file);
    EXPECT_NE(stored.find("$argon2id$"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("pass word"), std::string::npos);

    sign_out();
    auto again = login(" dana ", password);  // one user folder for both spellings
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->token, "local-token- dana ");
    EXPECT_EQ(text_of(file), stored) << "a match enrols nothing new";
}

TEST_F(LocalSignIn, AWrongPasswordIsRefusedBeforeAnySessionOrWindowExists) {
    ASSERT_TRUE(login("dana", "right"));
    sign_out();
    for (const std::string wrong : {"wrong", "right ", "RIGHT", ""}) {
        now += std::chrono::minutes(1);  // past any pause after the failures before
        auto refused = login("dana", wrong);
        ASSERT_FALSE(refused) << '"' << wrong << '"';
        EXPECT_EQ(refused.error().error_code, "US0002");
        EXPECT_EQ(refused.error().error_msg, "User authentication failed");
        EXPECT_FALSE(sessions().get_vozira_kelvo_session());
        EXPECT_EQ(windows.open(), std::vector<std::string>{"login"});
    }
    now += std::chrono::minutes(1);
    EXPECT_TRUE(login("dana", "right"));
}

// Guessing slows down: after three wrong passwords of a name each attempt waits a pause after
// the last failure, 1 s doubling up to 30 s, and is refused unchecked within it; the right
// password ends the pauses. Other names are not held up.
TEST_F(LocalSignIn, WrongPasswordsInARowMakeTheNameWaitAGrowingPause) {
    ASSERT_TRUE(login("dana", "right"));
    sign_out();
    const auto seconds_left = [](const ApiError& error) -> std::optional<std::string> {
        if (error.error_key != "US0002.tryAgainLater") return std::nullopt;
        for (const auto& field : error.error_fields)
            if (field.key == "seconds") return field.value;
        return "";
    };
    for (int i = 0; i < 3; ++i) {
        auto refused = login("dana", "wrong");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().error_key, "US0002") << i;
    }
    struct Step {
        std::chrono::milliseconds after;
        std::string password;
        std::optional<std::string> waiting;  // the seconds left; none: the password was checked
    };
    const Step steps[] = {
        {0ms, "right", "1"},      {999ms, "right", "1"}, {1ms, "wrong", std::nullopt},  // the 4th failure: 2 s
        {1500ms, "wrong", "1"},   {500ms, "wrong", std::nullopt},                       // 5th: 4 s
        {4s, "wrong", std::nullopt}, {8s, "wrong", std::nullopt}, {16s, "wrong", std::nullopt},  // 8th: 30 s
        {29s, "wrong", "1"},      {1s, "wrong", std::nullopt},                          // still 30 s
        {30s, "right", std::nullopt},
    };
    for (const auto& step : steps) {
        now += step.after;
        auto outcome = login(" dana ", step.password);  // the same user folder, the same count
        const auto label = step.password + " after " + std::to_string(step.after.count()) + " ms";
        if (step.password == "right" && !step.waiting) {
            ASSERT_TRUE(outcome) << label;
            continue;
        }
        ASSERT_FALSE(outcome) << label;
        EXPECT_EQ(outcome.error().error_code, "US0002") << label;
        EXPECT_EQ(seconds_left(outcome.error()), step.waiting) << label;
        EXPECT_FALSE(sessions().get_vozira_kelvo_session()) << label;
        if (step.waiting) {
            EXPECT_EQ(outcome.error().error_msg, "User authentication failed") << label;
        }
    }
    sign_out();
    // The right password started the count again, and another name never waited.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("dana", "wrong").error().error_key, "US0002");
    ASSERT_TRUE(login("erik", "two"));
}

TEST_F(LocalSignIn, EachNameHasItsOwnPasswordAndModeVjChecksItToo) {
    use_mode("vj");
    ASSERT_TRUE(login("dana", "one"));
    sign_out();
    ASSERT_TRUE(login("erik", "two"));
    sign_out();
    EXPECT_FALSE(login("erik", "one"));
    EXPECT_FALSE(login("dana", "two"));
}

TEST_F(LocalSignIn, ANameThatCannotBeAFolderIsRefusedAndNothingIsWritten) {
    for (const std::string& name : std::vector<std::string>{"../escape", "a/b", "..", " ", std::string("nul\0x", 5)}) {
        auto refused = login(name, "pw");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().error_code, "PV0002") << name;
        EXPECT_FALSE(sessions().get_vozira_kelvo_session());
    }
    EXPECT_FALSE(fs::exists(root.path() / "escape"));
    EXPECT_FALSE(fs::exists(root.path() / "config" / "a"));
}

}  // namespace
