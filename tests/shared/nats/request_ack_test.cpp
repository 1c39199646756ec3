/*
 * Checks how request_ack turns a worker's reply into typed data or an ApiError. The request is
 * written as JSON and goes through the server to a FakeWorker on its own thread, whose reply text,
 * bare or in an envelope, is then decoded. The two codes handed to each call tell the stages
 * apart: ST0001 for a request that got no reply, ST0004 for a reply that cannot be used. An error
 * sent by the worker itself comes through as it is.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shared/nats/request/request.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::Empty;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::request_ack;
using Texts = std::vector<std::string>;

// All tests here share this subject, so two workers alive at once could get each other's requests.
// The loops therefore create their worker inside the body, where it ends with each round.
const std::string subject = "broker.zelk.default.strategy.contract-delete.req";

std::string worker_error() {
    return json::write_text(ApiError::from_code("AU0107").with_var("detail", "bad password").with_key("AU0107.x"));
}

// `ack` is pasted in as it stands and must already be JSON. The timestamp is no date on purpose:
// the replies built here are still accepted, so its form is not checked.
std::string envelope(std::string_view ack) {
    return R"({"payload":)" + std::string(ack) +
           R"(,"timestamp":"whenever","request_id":"any","correlation_id":"c","meta":{"k":"v"}})";
}

// What a request should come to: the reply data, or an error with this code whose message
// (or, outside the catalogue, detail) contains `text`.
struct Expected {
    // When set, the request must succeed with exactly this, and the other two fields are not
    // looked at. `{}` in the table leaves it unset, which means that an error is expected.
    std::optional<Texts> data;
    std::string code;
    std::string text;
};

struct Row {
    std::string name;
    std::string reply;
    Expected expected;
};

class RequestAck : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    NatsClient client = vk_test::connect_or_die(server.url());

    // Connects anew for every call, so that a test can choose its own request time-out. Only
    // `Reply` has to be named by the caller.
    template <class Reply>
    Result<Reply, ApiError> ask(const auto& request, vozira_shared::nats::ClientOptions options = vk_test::fast_options()) {
        auto own = vk_test::connect_or_die(server.url(), options);
        return vk_test::run_task(request_ack<Reply>(own, subject, request, "ST0001", "ST0004"));
    }
};

TEST_F(RequestAck, DecidesEveryKindOfReply) {
    // With `ok` true, data wins even beside an error; with `ok` false, data does not help. An
    // empty body is still a reply, so it gives ST0004 and not ST0001. Bare data of the wrong shape
    // is reported with the envelope's complaint, the missing `payload`.
    const Row rows[] = {
        {"bare data", R"({"ok":true,"data":["a","b"]})", {Texts{"a", "b"}, "", ""}},
        {"enveloped data", envelope(R"({"ok":true,"data":["a"]})"), {Texts{"a"}, "", ""}},
        {"data beside an error", R"({"ok":true,"data":["a"],"error":)" + worker_error() + "}", {Texts{"a"}, "", ""}},
        {"ok without data", R"({"ok":true})", {{}, "ST0004", "adapter returned empty ack payload"}},
        {"ok with null data", envelope(R"({"ok":true,"data":null})"), {{}, "ST0004", "adapter returned empty ack payload"}},
        {"failure without error", R"({"ok":false,"data":["a"]})", {{}, "ST0004", "adapter returned malformed ack"}},
        {"empty body", "", {{}, "ST0004", "EOF while parsing a value at line 1 column 0"}},
        {"not JSON", "<html>", {{}, "ST0004", "expected value"}},
        {"data of the wrong shape", R"({"ok":true,"data":{"a":1}})", {{}, "ST0004", "missing field `payload`"}},
        {"envelope without request id", R"({"payload":{"ok":true},"timestamp":"t"})",
         {{}, "ST0004", "missing field `request_id`"}},
    };
    for (const auto& row : rows) {
        // The constructor returns only after its subscription has been flushed to the server, so
        // the request may follow at once.
        vk_test::FakeWorker worker(server.url(), subject, [&](std::string_view) { return row.reply; });
        auto result = ask<Texts>(Empty{});
        if (row.expected.data) {
            ASSERT_TRUE(result.ok()) << row.name << ": " << result.error();
            EXPECT_EQ(*result, *row.expected.data) << row.name;
        } else {
            ASSERT_FALSE(result.ok()) << row.name;
            EXPECT_EQ(result.error().error_code, row.expected.code) << row.name;
            EXPECT_NE(result.error().error_msg.find(row.expected.text), std::string::npos)
                << row.name << ": " << result.error();
        }
    }
}

TEST_F(RequestAck, HandsOnTheWorkersErrorUnchanged) {
    auto sent = ApiError::from_code("AU0107").with_var("detail", "bad password").with_key("AU0107.x");
    for (const auto& reply : {envelope(R"({"ok":false,"error":)" + worker_error() + "}"),
                              R"({"ok":false,"data":["x"],"error":)" + worker_error() + "}"}) {
        vk_test::FakeWorker worker(server.url(), subject, [&](std::string_view) { return reply; });
        auto result = ask<Texts>(Empty{});
        ASSERT_FALSE(result.ok());
        // The whole error is compared, not just its code, so the variable and the key have to
        // survive the way as well.
        EXPECT_EQ(result.error(), sent);
    }
}

TEST_F(RequestAck, AnEmptyReplyTypeSucceedsWithoutDataAndAnEmptyRequestIsNull) {
    // The same replies without data are an error for Texts in the table above; for Empty they are
    // a success.
    for (const std::string& reply : Texts{R"({"ok":true})", R"({"ok":true,"data":null})", envelope(R"({"ok":true})")}) {
        vk_test::FakeWorker worker(server.url(), subject, [&](std::string_view) { return reply; });
        auto result = ask<Empty>(Empty{});
        EXPECT_TRUE(result.ok()) << reply;
        EXPECT_EQ(worker.bodies(), Texts{"null"});
    }
    // The request is encoded by its own type, whatever the reply type is: a list arrives as a JSON
    // array.
    vk_test::FakeWorker worker(server.url(), subject, [](std::string_view) { return R"({"ok":true})"; });
    EXPECT_TRUE(ask<Empty>(Texts{"k1", "k2"}).ok());
    EXPECT_EQ(worker.bodies(), Texts{R"(["k1","k2"])"});
}

TEST_F(RequestAck, NoResponderFailsAtOnceWithTheRequestCode) {
    auto options = vk_test::fast_options();
    options.request_timeout = 1h;  // a time-out would hang the test instead
    auto result = ask<Empty>(Empty{}, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().error_code, "ST0001");
    // The code is the same as for a time-out, so the first error field is what tells the two
    // apart.
    EXPECT_EQ(result.error().error_fields.at(0).value, "no responders");
}

TEST_F(RequestAck, ASilentWorkerRunsIntoTheRequestTimeOut) {
    // The worker stays subscribed but sends nothing, so the server has a responder to pass the
    // request to and only the client's limit ends the wait.
    vk_test::FakeWorker worker(server.url(), subject, [](std::string_view) { return std::nullopt; });
    auto options = vk_test::fast_options();
    options.request_timeout = 200ms;
    auto result = ask<Empty>(Empty{}, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().error_code, "ST0001");
    EXPECT_EQ(result.error().error_fields.at(0).value, "request timed out");
}

// The worker answers each request with its own body as data, after a while.
std::optional<std::string> slow_echo(std::string_view body) {
    // The sleep blocks the worker's only thread, so requests are answered one after the other: the
    // first at about 100 ms, the second at about 200 ms.
    std::this_thread::sleep_for(100ms);
    return R"({"ok":true,"data":)" + std::string(body) + "}";
}

TEST_F(RequestAck, AnAbandonedRequestNeverDeliversItsLateReply) {
    using namespace asio::experimental::awaitable_operators;
    vk_test::FakeWorker worker(server.url(), subject, slow_echo);
    const Texts first_body{"first"}, second_body{"second"};
    // The closure is a temporary, but it lives until the end of this statement, and run_task has
    // finished the coroutine by then.
    auto outcome = vk_test::run_task([&]() -> asio::awaitable<std::pair<bool, Result<Texts, ApiError>>> {
        asio::steady_timer limit(co_await asio::this_coro::executor, 10ms);
        // The limit of 10 ms ends long before the reply at 100 ms, and the operator then cancels
        // the request. Both requests use the fixture's one connection, since only there could the
        // late reply reach the wrong one.
        auto first = co_await (request_ack<Texts>(client, subject, first_body, "ST0001", "ST0004") ||
                               limit.async_wait(asio::use_awaitable));
        // The first reply arrives while the second request waits; only its own may reach it.
        auto second = co_await request_ack<Texts>(client, subject, second_body, "ST0001", "ST0004");
        co_return std::pair{first.index() == 1, std::move(second)};
    }());
    // Had the first request been answered in time, there would be no late reply and the check
    // below would prove nothing.
    EXPECT_TRUE(outcome.first);
    ASSERT_TRUE(outcome.second.ok()) << outcome.second.error();
    EXPECT_EQ(*outcome.second, Texts{"second"});
}

TEST_F(RequestAck, ConcurrentRequestsEachGetTheirOwnReply) {
    vk_test::FakeWorker worker(server.url(), subject, [](std::string_view body) {
        return R"({"ok":true,"data":)" + std::string(body) + "}";
    });
    asio::io_context io;
    // Sized in advance, because each request keeps a reference to its own element until io.run()
    // is done.
    std::vector<std::optional<Result<Texts, ApiError>>> replies(20);
    for (int i = 0; i < 20; ++i)
        vk_test::spawn_into(io, request_ack<Texts>(client, subject, Texts{std::to_string(i)}, "ST0001", "ST0004"),
                            replies[i]);
    io.run();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(replies[i] && replies[i]->ok()) << i;
        // The first star opens the optional, the second the Result.
        EXPECT_EQ(**replies[i], Texts{std::to_string(i)});
    }
}

}  // namespace
