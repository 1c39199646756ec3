/*
 * Runs the natscheck program as a child process and judges it by its exit status and its output.
 * Its `respond` command plays the worker: it keeps running and answers requests sent through the
 * test's server, either by a second natscheck process or by a client inside the test. A test waits
 * for the worker's first line on the error stream before it asks anything.
 */
#include <gtest/gtest.h>


#include "shared/nats/envelope/envelope.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;

vk_test::ChildOutput natscheck(const std::vector<std::string>& args) { return vk_test::run_child(VK_NATSCHECK, args); }

TEST(Natscheck, PrintsTheWholeSubjectSetOrTheError) {
    auto out = natscheck({"subjects", "CQG", "Conn_01"});
    EXPECT_EQ(out.exit_status, 0);
    // The names given are brought into subject form: "CQG" becomes "cqg" and "Conn_01" becomes
    // "conn-01".
    EXPECT_NE(out.out.find("order_outright_ops broker.cqg.conn-01.outright-order.ops.req\n"), std::string::npos);
    EXPECT_NE(out.out.find("ws_conn_status_query broker.cqg.conn-01.sys.conn.req\n"), std::string::npos);
    // One line per subject, so a subject added or lost fails here even if the two lines above are
    // still right.
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 25);

    // A blank connection name is refused, and the error is printed as JSON.
    auto bad = natscheck({"subjects", "zelk", " "});
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_NE(bad.out.find(R"("errorCode":"NT0101")"), std::string::npos) << bad.out;
}

TEST(Natscheck, RequestsAnswersOfTheFakeWorker) {
    vk_test::NatsServer server;
    vk_test::TempFolder temp;
    const std::string body_file = temp.write("body.json", R"({"q":[1,2]})").string();
    struct Case {
        std::string mode;
        int status;
        std::string printed;
    };
    for (const auto& c : {Case{"ok", 0, R"(["x"])"}, Case{"error", 1, R"("errorCode":"MD0001")"},
                          Case{"malformed", 1, "adapter returned malformed ack"}}) {
        vk_test::ChildProcess worker(VK_NATSCHECK, {"respond", "--url", server.url(), "--subject", "vk.s", "--mode",
                                                    c.mode, "--data", R"(["x"])"});
        // A request sent before the worker has subscribed would find no responder, so the test
        // waits for this line first.
        ASSERT_TRUE(worker.read_error_line(10s));
        auto out = natscheck({"request", "--url", server.url(), "--subject", "vk.s", "--body", body_file});
        EXPECT_EQ(out.exit_status, c.status) << c.mode << ": " << out.out << out.err;
        EXPECT_NE(out.out.find(c.printed), std::string::npos) << c.mode << ": " << out.out;
    }
    auto none = natscheck({"request", "--url", server.url(), "--subject", "vk.none", "--body", "null"});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_NE(none.out.find("no responders"), std::string::npos) << none.out;
}

TEST(Natscheck, EveryReplyOfTheFakeWorkerHasAFreshEnvelope) {
    vk_test::NatsServer server;
    vk_test::ChildProcess worker(VK_NATSCHECK, {"respond", "--url", server.url(), "--subject", "vk.fresh", "--mode", "ok"});
    ASSERT_TRUE(worker.read_error_line(10s));
    auto client = vk_test::connect_or_die(server.url());
    using Reply = vozira_shared::nats::NatsEnvelope<vozira_shared::nats::NatsAck<vozira_shared::nats::Empty>>;
    // The data type is Empty because only the envelope matters here: its request id and its time
    // must differ between two replies of the same worker.
    auto ask = [&] {
        auto reply = vk_test::run_task(client.request("vk.fresh", "null"));
        return vozira_shared::json::read_text<Reply>(reply.value().data()).value();
    };
    auto first = ask();
    std::this_thread::sleep_for(5ms);  // past the millisecond of the first reply's time
    auto second = ask();
    EXPECT_NE(first.request_id, second.request_id);
    EXPECT_NE(first.timestamp, second.timestamp);
}

}  // namespace
