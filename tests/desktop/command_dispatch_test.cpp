// Page calls through the command dispatcher, over commands made for the test: name matching,
// argument decoding by key, the envelope, rejections, and how both kinds of command run.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/api/command_dispatch.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace json = vozira_shared::json;

namespace {

enum class Shade : std::uint8_t { light, dark };

// The argument serves only to select the overload by its type. The texts follow the order of the
// enumerators: light is 0 and dark is 1. Pages use the lower-case forms, and "Dark" is refused as
// an unknown variant.
constexpr json::EnumTable<Shade, 2> wire_table(Shade) { return {"Shade", {"light", "dark"}, {"Light", "Dark"}}; }

// A record with a single required member. It is used as an argument by itself and inside a list,
// so that the tests can see how a failure deep in an argument is located.
struct ShadeRequest {
    Shade new_theme{};
    // Shows up in the refusal of a value that is no object: "expected struct ShadeRequest".
    static constexpr std::string_view wire_name = "ShadeRequest";
    static constexpr auto wire_members() {
        // Being required is what turns {"req":{}} into "missing field `new_theme`" instead of a
        // record holding the default shade.
        return std::tuple{json::member("new_theme", &ShadeRequest::new_theme, json::Read::required)};
    }
};

// A result that cannot be turned into JSON: the command succeeds and only the writing of its
// answer fails.
struct Unwritable {};

}  // namespace

// A specialisation cannot be declared inside the unnamed namespace, which is why that is closed
// before this point and opened again after the next one.
template <>
struct vozira_shared::json::Codec<Unwritable> {
    static void write(TextWriter&, const Unwritable&) { throw std::runtime_error("the writer gave up"); }
};

template <>
struct vozira_shared::json::describe::Describe<Unwritable> {
    // Commands can also describe their result type, so the type needs a description besides its
    // writer.
    static TypeDescription type(TypeDescriptionSet&) { return described(TypeDescription::Kind::any); }
};

namespace {

using namespace vozira_kelvo;
using api::arg;
using api::Result;
using vk_test::CallAnswer;
using vk_test::rejected;
using vk_test::resolved;
using vozira_shared::error::ApiError;
using Awaitable = boost::asio::awaitable<Result<std::string, ApiError>>;

// `gate_opened`: an asynchronous command blocks its task on it until the test opens it.
std::vector<api::Command> test_commands(std::shared_future<void> gate_opened) {
    using api::async_command, api::sync_command;
    // The commands are small on purpose: each one isolates a form of argument, result or failure,
    // and the tests below name them by their key.
    return {
        sync_command("echo_text", [](std::string text) -> Result<std::string, ApiError> { return text; },
                     arg<std::string>("text")),
        sync_command("who",
                     [](std::optional<std::string> username) -> Result<std::optional<std::string>, ApiError> {
                         return username;
                     },
                     arg<std::optional<std::string>>("username")),
        sync_command("set_shade",
                     [](app::AppHandle&, ShadeRequest req) -> Result<std::string, ApiError> {
                         // The handle comes first in the parameters but has no arg entry: the
                         // dispatcher supplies it, and the page sends only `req`.
                         return std::string(json::wire_string(req.new_theme));
                     },
                     arg<ShadeRequest>("req")),
        sync_command("shades",
                     [](std::vector<ShadeRequest> list) -> Result<std::size_t, ApiError> { return list.size(); },
                     arg<std::vector<ShadeRequest>>("list")),
        sync_command("pair",
                     [](std::string a, bool b) -> Result<std::string, ApiError> { return a + (b ? "+" : "-"); },
                     arg<std::string>("a"), arg<bool>("b")),
        sync_command("nothing", []() -> Result<std::monostate, ApiError> { return std::monostate{}; }),
        sync_command("echo_any", [](json::JsonValue v) -> Result<json::JsonValue, ApiError> { return v; },
                     arg<json::JsonValue>("payload")),
        sync_command("refuse",
                     []() -> Result<std::string, ApiError> {
                         // The variable fills the gap in the message, giving "Theme blue not
                         // allowed", and is also listed among the error's fields.
                         return ApiError::from_code("TH0001").with_var("theme", "blue");
                     }),
        sync_command("unwritable", []() -> Result<Unwritable, ApiError> { return Unwritable{}; }),
        sync_command("throws", []() -> Result<std::string, ApiError> { throw std::runtime_error("boom"); }),
        async_command("echo_later", [](std::string text) -> Awaitable { co_return text; }, arg<std::string>("text")),
        async_command("gated",
                      [gate_opened]() -> Awaitable {
                          // This blocks the thread itself and does not suspend the coroutine. The
                          // future is a shared one, so every copy of the lambda can wait on the
                          // same gate.
                          gate_opened.wait_for(std::chrono::seconds(10));  // a failed test must not hang the pool
                          co_return std::string("opened");
                      }),
        async_command("throws_later", []() -> Awaitable {
            throw std::runtime_error("boom later");
            // Never reached, but needed: without a co_return the lambda would be no coroutine, and
            // the exception would leave the plain call instead of the awaited task.
            co_return std::string();
        }),
    };
}

// The arguments as the shells parse a page call.
json::JsonObject object(std::string_view text) {
    // Repeated keys have to be remembered here, or the cases that expect "duplicate field" could
    // not see the second member. The text must hold an object, since the pointer from get_if is
    // dereferenced at once.
    return *json::parse(text, json::RepeatedKeys::remembered).value().get_if<json::JsonObject>();
}

// Gives the text as a quoted and escaped JSON string, the form in which a decoding failure reaches
// the page. The quotes in `string "dark"` become \"dark\", for example.
std::string json_string(std::string_view text) {
    std::string out;
    json::TextWriter(out).string(text);
    return out;
}

// The members are built in the order they are declared: the handler needs the app and the gate's
// future, so it has to stay below both. The future can be taken from the promise only once, and
// the commands share it from then on.
class CommandDispatch : public testing::Test {
protected:
    app::AppHandle app{app::AppPaths{}};
    std::promise<void> gate;
    app::CommandHandler handler = api::command_handler(app, test_commands(gate.get_future().share()));

    // Empty when the handler does not take the name, so a comparison with an expected answer fails
    // then too. Without `args` the call carries no payload at all, which differs from an empty
    // object.
    std::optional<CallAnswer> call(std::string name, decltype(app::Invocation::args) args = std::monostate{}) {
        auto c = vk_test::make_call(std::move(name), std::move(args));
        if (!handler(c.invocation)) return std::nullopt;
        return c.wait();
    }
};

TEST_F(CommandDispatch, NamesMatchExactlyAndOthersAreLeftToTheShellUnanswered) {
    // Near misses by case, by a space or line break at either end, and by a mere prefix, then the
    // empty name.
    for (const char* name : {"Echo_text", "echo_text ", " echo_text", "echo", "echo_text\n", ""}) {
        // The arguments would suit echo_text, so nothing but the name can be the reason for
        // leaving the call alone.
        auto c = vk_test::make_call(name, object(R"({"text":"x"})"));
        EXPECT_FALSE(handler(c.invocation)) << '"' << name << '"';
        // The responder must still be with the call, or the shell could not answer it afterwards.
        EXPECT_NE(c.invocation.responder, nullptr);
        // A wait of zero only looks: a time-out means that no answer has been given.
        EXPECT_EQ(c.answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    // The same arguments under the exact name do get their answer.
    EXPECT_EQ(call("echo_text", object(R"({"text":"x"})")), resolved(R"({"result":"x"})"));
}

TEST_F(CommandDispatch, DecodesArgumentsByKeyOrRejectsWithTheDispatchTexts) {
    // For "pair" and "b" this gives: invalid args `b` for command `pair`: command pair missing
    // required key b.
    const auto missing = [](std::string_view cmd, std::string_view key) {
        return rejected(json_string("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
                               "`: command " + std::string(cmd) + " missing required key " + std::string(key)));
    };
    const auto invalid = [](std::string_view cmd, std::string_view key, std::string_view reason) {
        return rejected(json_string("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
                               "`: " + std::string(reason)));
    };
    // A payload that is no object and so has no keys. Even the optional argument of `who` is
    // refused with it, although a missing payload counts as none there.
    const app::RawBytes bytes{{1, 2, 3}};
    // Each case holds the command, its payload and the whole expected answer. The place of a
    // failure is added only below the argument's own top level: {"req":{}} gives just "missing
    // field `new_theme`", while {"list":[{}]} adds "in `list[0]`".
    const std::vector<std::tuple<std::string, decltype(app::Invocation::args), CallAnswer>> cases{
        {"echo_text", object("{}"), missing("echo_text", "text")},
        {"echo_text", std::monostate{}, missing("echo_text", "text")},
        {"echo_text", object(R"({"Text":"x"})"), missing("echo_text", "text")},
        {"echo_text", object(R"({"text":5})"), invalid("echo_text", "text", "invalid type: integer `5`, expected a string")},
        {"echo_text", object(R"({"text":null})"), invalid("echo_text", "text", "invalid type: null, expected a string")},
        {"echo_text", bytes,
         invalid("echo_text", "text",
                 "command echo_text expected a value for key text but the IPC call used a bytes payload")},
        {"echo_text", object(R"({"text":"a \"b\" \\ c","extra":[1]})"), resolved(R"({"result":"a \"b\" \\ c"})")},
        // an unknown member of a record is skipped
        {"set_shade", object(R"({"req":{"new_theme":"dark","extra":1}})"), resolved(R"({"result":"dark"})")},
        {"set_shade", object(R"({"req":{}})"), invalid("set_shade", "req", "missing field `new_theme`")},
        // a member given twice is refused, at the top and inside a record; an unknown one is still skipped
        {"echo_text", object(R"({"text":"a","text":"b"})"), invalid("echo_text", "text", "duplicate field `text`")},
        {"set_shade", object(R"({"req":{"new_theme":"dark","new_theme":"light"}})"),
         invalid("set_shade", "req", "duplicate field `new_theme`")},
        {"set_shade", object(R"({"req":{"new_theme":"dark","extra":1,"extra":2}})"), resolved(R"({"result":"dark"})")},
        {"pair", object(R"({"a":"x","b":true,"b":false})"), invalid("pair", "b", "duplicate field `b`")},
        // a failure inside the argument names the member it lies in
        {"set_shade", object(R"({"req":{"new_theme":"Dark"}})"),
         invalid("set_shade", "req", "unknown variant `Dark`, expected `light` or `dark` in `req.new_theme`")},
        {"shades", object(R"({"list":[{"new_theme":"dark"},{"new_theme":"Dark"}]})"),
         invalid("shades", "list", "unknown variant `Dark`, expected `light` or `dark` in `list[1].new_theme`")},
        {"shades", object(R"({"list":[{}]})"), invalid("shades", "list", "missing field `new_theme` in `list[0]`")},
        {"shades", object(R"({"list":[{"new_theme":"dark"}]})"), resolved(R"({"result":1})")},
        {"set_shade", object(R"({"req":"dark"})"),
         invalid("set_shade", "req", R"(invalid type: string "dark", expected struct ShadeRequest)")},
        // the optional argument: missing or null is none
        {"who", std::monostate{}, resolved(R"({"result":null})")},
        {"who", object(R"({"username":null})"), resolved(R"({"result":null})")},
        {"who", object(R"({"username":"alice"})"), resolved(R"({"result":"alice"})")},
        {"who", object(R"({"username":3})"), invalid("who", "username", "invalid type: integer `3`, expected a string")},
        {"who", bytes,
         invalid("who", "username", "command who expected a value for key username but the IPC call used a bytes payload")},
        // arguments in declaration order: the first failure is the one reported
        {"pair", object("{}"), missing("pair", "a")},
        {"pair", object(R"({"b":true})"), missing("pair", "a")},
        {"pair", object(R"({"a":1})"), invalid("pair", "a", "invalid type: integer `1`, expected a string")},
        {"pair", object(R"({"a":"x"})"), missing("pair", "b")},
        {"pair", object(R"({"b":false,"a":"x"})"), resolved(R"({"result":"x-"})")},
        // a command without page arguments reads nothing, so even a byte payload will do
        {"nothing", bytes, resolved(R"({"result":null})")},
    };
    for (const auto& [name, args, expected] : cases) EXPECT_EQ(call(name, args), expected) << name;
}

TEST_F(CommandDispatch, FreeFormValuesComeBackWithMembersInKeyOrder) {
    // Members are sorted at both levels, a before b and y before z, while the array keeps its
    // order and the numbers their form.
    EXPECT_EQ(call("echo_any", object(R"({"payload":{"b":1,"a":{"z":[true,null,-2,1.5,"x"],"y":{}}}})")),
              resolved(R"({"result":{"a":{"y":{},"z":[true,null,-2,1.5,"x"]},"b":1}})"));
    // For a free-form argument null is a value like others; echo_text refuses it because it wants
    // a string.
    EXPECT_EQ(call("echo_any", object(R"({"payload":null})")), resolved(R"({"result":null})"));
}

TEST_F(CommandDispatch, FailuresOfTheCommandRejectWithTheErrorObjectOrTheWritersText) {
    EXPECT_EQ(call("refuse"),
              rejected(R"({"errorCode":"TH0001","errorMsg":"Theme blue not allowed","errorAction":"CHOOSE_LIGHT_OR_DARK",)"
                       R"("errorKey":"TH0001","errorFields":[{"key":"theme","value":"blue"}]})"));
    // The command itself succeeded here, so there is no error object: the page gets the
    // exception's text as a bare JSON string.
    EXPECT_EQ(call("unwritable"), rejected(R"("the writer gave up")"));
    // An exception from the command's body is wrapped in the general internal error, with the
    // command's name put before its text. The same detail appears in the message and in the
    // fields.
    EXPECT_EQ(call("throws"),
              rejected(R"({"errorCode":"IN0001","errorMsg":"Internal server error: command throws failed: boom",)"
                       R"("errorAction":"CONTACT_SUPPORT","errorKey":"IN0001",)"
                       R"("errorFields":[{"key":"detail","value":"command throws failed: boom"}]})"));
}

TEST_F(CommandDispatch, SynchronousCommandsAnswerBeforeTheHandlerReturns) {
    auto c = vk_test::make_call("echo_text", object(R"({"text":"now"})"));
    ASSERT_TRUE(handler(c.invocation));
    // With no time to wait, this passes only if the answer was there when the handler returned.
    EXPECT_EQ(c.wait(std::chrono::milliseconds(0)), resolved(R"({"result":"now"})"));
}

TEST_F(CommandDispatch, AsynchronousCommandsDecodeAnswerAndFailInTheirOwnTasks) {
    EXPECT_EQ(call("echo_later", object(R"({"text":"later"})")), resolved(R"({"result":"later"})"));
    // The text is the one a synchronous command would give. The handler still takes the call, as
    // the name is known, and the refusal arrives as the answer.
    EXPECT_EQ(call("echo_later", object("{}")),
              rejected(json_string("invalid args `text` for command `echo_later`: command echo_later missing required key text")));
    // The exception is thrown inside the coroutine and must come back through the answer in the
    // same wrapping as that of `throws`.
    auto failed = call("throws_later");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->json.find(R"("errorMsg":"Internal server error: command throws_later failed: boom later")"),
              std::string::npos)
        << failed->json;
}

TEST_F(CommandDispatch, AsynchronousCommandsRunUnorderedWithoutHoldingUpTheCaller) {
    auto first = vk_test::make_call("gated");
    ASSERT_TRUE(handler(first.invocation));  // returns while the command's task waits at the gate
    EXPECT_EQ(first.invocation.responder, nullptr) << "the task takes the call over";
    // The gated command occupies its thread, so this answer needs another one to run on. If
    // commands ran one after the other, the second could not finish before the gate opened.
    EXPECT_EQ(call("echo_later", object(R"({"text":"second"})")), resolved(R"({"result":"second"})"));
    // Shows that the first call is still open after the second was answered, so the later call
    // really overtook it.
    EXPECT_EQ(first.answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Only now can the first task go on and answer.
    gate.set_value();
    EXPECT_EQ(first.wait(), resolved(R"({"result":"opened"})"));
}

TEST(CommandTable, RefusesANameRegisteredTwice) {
    app::AppHandle app{app::AppPaths{}};
    auto twice = [] { return api::sync_command("x", []() -> Result<std::monostate, ApiError> { return std::monostate{}; }); };
    // The refusal comes while the handler is being built, before a call is made, so a doubled name
    // cannot hide one of its two commands.
    EXPECT_THROW(api::command_handler(app, {twice(), twice()}), std::logic_error);
}

}  // namespace
