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
        auto refused = login("dana", wrong);
        ASSERT_FALSE(refused) << '"' << wrong << '"';
        EXPECT_EQ(refused.error().error_code, "US0002");
        EXPECT_EQ(refused.error().error_msg, "User authentication failed");
        EXPECT_FALSE(sessions().get_vozira_kelvo_session());
        EXPECT_EQ(windows.open(), std::vector<std::string>{"login"});
    }
    EXPECT_TRUE(login("dana", "right"));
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
