// A failure inside a member named like a password or a token never shows the value met.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shared/json/codec.hpp"

namespace {

namespace json = vozira_shared::json;

// Checks that a failed read leaves out the value met when it sits in a member whose name marks it
// as secret, while an ordinary member still shows it. Credentials and Sessions describe themselves
// through wire_name and wire_members, which tie wire names to fields. Both ways of reading are
// tried: straight from the text, and from a JsonValue parsed beforehand.
struct Credentials {
    std::string user;
    std::string broker_password;
    std::uint32_t accessToken = 0;

    static constexpr std::string_view wire_name = "Credentials";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("user", &Credentials::user, Read::required),
                          member("broker_password", &Credentials::broker_password, Read::required),
                          member("accessToken", &Credentials::accessToken, Read::required)};
    }
};

TEST(SecretMembers, FailuresNameTheKindOfValueOnly) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The column is that of the value's last byte: 123456 fills columns 31 to 36. The second text
    // hides an escaped quote and the words ", expected x" inside the value, so the value imitates
    // the tail of the message. The 7 under user is still shown.
    for (const auto& [text, message] : std::vector<Case>{
             {R"({"user":"u","broker_password":123456,"accessToken":1})",
              "invalid type: integer, expected a string at line 1 column 36"},
             {R"({"user":"u","broker_password":"p","accessToken":"s3cr\"et, expected x"})",
              "invalid type: string, expected u32 at line 1 column 70"},
             {R"({"user":"u","broker_password":"p","accessToken":99999999999})",
              "invalid value: integer, expected u32 at line 1 column 59"},
             {R"({"user":7,"broker_password":"p","accessToken":1})",
              "invalid type: integer `7`, expected a string at line 1 column 9"},
         }) {
        auto failed = json::read_text<Credentials>(text);
        ASSERT_FALSE(failed) << text;
        EXPECT_EQ(failed.error().full_text(), message) << text;
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed);
        auto from_value = json::read_value<Credentials>(*parsed);
        ASSERT_FALSE(from_value);
        EXPECT_EQ(from_value.error().message.find("123456"), std::string::npos);
        EXPECT_EQ(from_value.error().message.find("s3cr"), std::string::npos);
    }
}

struct Sessions {
    std::map<std::string, std::uint32_t> tokens;
    static constexpr std::string_view wire_name = "Sessions";
    static constexpr auto wire_members() { return std::tuple{json::member("tokens", &Sessions::tokens, json::Read::required)}; }
};

TEST(SecretMembers, AFailureBelowOneIsPlacedAtTheMemberAlone) {
    const std::string text = R"({"tokens":{"s3cret":"x"}})";
    // The braced list holds its own error objects, so they outlive the temporary results they come
    // from. The path must stop at tokens, because the map key below it is secret too.
    for (const auto& error : {json::read_text<Sessions>(text).error(), json::read_value<Sessions>(*json::parse(text)).error()}) {
        EXPECT_EQ(error.path, "tokens");
        EXPECT_EQ(error.message, "invalid type: string, expected u32");
    }
}

TEST(SecretMembers, KeysThatHideTheirValue) {
    // These run at compile time, so hides_value has to stay constexpr. Upper and lower case both
    // match, but a shortened or split word does not.
    static_assert(json::hides_value("password") && json::hides_value("broker_password") &&
                  json::hides_value("accessToken") && json::hides_value("TOKEN"));
    static_assert(!json::hides_value("user") && !json::hides_value("tok") && !json::hides_value("pass_word"));
}

}  // namespace
