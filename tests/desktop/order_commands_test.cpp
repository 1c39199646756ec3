// The outright and strategy order commands through the program's command table, against a
// real NATS server and fake workers on the order subjects that record each request and
// answer it ok, with the worker's error, with an acknowledgement that is not ok and names
// no error, with a body that is no acknowledgement, or not at all; and with nobody on the
// subject. The outright commands' alert watches show what each answer did to the order.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services/orders_services/order_alert_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/command_table_on_bus.hpp"
#include "tests/desktop/cqg_connection_list.hpp"
#include "tests/desktop/fake_adapter_worker.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using Bodies = std::vector<std::string>;
namespace dm = domain::trade_dm;

// The numeric values end up in the order ids the tests build: `silent` is 4, so its outright order
// is "u|4" and its strategy order "s|4". Reordering the list renames those ids but leaves them
// distinct.
enum class Answer { ok, refused, malformed, unreadable, silent, nobody };

// A worker's order subject: each request body kept, each answered as the test says; with
// `nobody`, nothing listens on the subject.
class OrderWorker {
public:
    // Listening starts in the constructor, with `answer_` already at its default of ok, so a test
    // that never calls `answer` gets plain acknowledgements.
    OrderWorker(std::string url, std::string subject) : url_(std::move(url)), subject_(std::move(subject)) { listen(); }

    // Switches how later requests are answered. The new value is stored before `listen` runs, so a
    // listener created here can't answer its first request in the old way.
    void answer(Answer answer) {
        answer_ = answer;
        if (answer != Answer::nobody) return listen();
        if (!worker_) return;
        // The listener holds its own record of bodies, so they are copied out before `reset`
        // destroys it; otherwise requests heard before a `nobody` phase would vanish from
        // `bodies`. A second `nobody` in a row returns above, as there is no listener left.
        auto heard = worker_->bodies();
        earlier_.insert(earlier_.end(), heard.begin(), heard.end());
        worker_.reset();
    }
    // Every body received, by every listener the worker had.
    Bodies bodies() {
        if (worker_) {
            auto now = worker_->bodies();
            // Earlier listeners' bodies go first, which keeps the whole list in order of arrival
            // for the tests that compare it with what they sent.
            Bodies all = earlier_;
            all.insert(all.end(), now.begin(), now.end());
            return all;
        }
        return earlier_;
    }

private:
    // Does nothing while a listener exists. The handler reads `answer_` on each request, so going
    // from, say, ok to refused needs no new subscription; only coming back from `nobody` creates
    // one.
    void listen() {
        if (worker_) return;
        // The handler captures `this`, so the object must stay where it is while the worker lives.
        // The atomic member already makes the class impossible to copy or move.
        worker_ = std::make_unique<vk_test::FakeWorker>(url_, subject_, [this](std::string_view) -> vk_test::Reply {
            switch (answer_.load()) {
                case Answer::ok: return std::string(vk_test::plain_ack);
                case Answer::refused: return vk_test::refusal("OR1000");
                case Answer::malformed: return std::string(R"({"ok":false})");
                case Answer::unreadable: return std::string(R"({"status":"taken"})");
                // An empty optional sends no reply, so the caller runs into its timeout, which is
                // a different outcome from having no listener on the subject.
                case Answer::silent:
                case Answer::nobody: return std::nullopt;
            }
            return std::nullopt;
        });
    }

    std::string url_;
    std::string subject_;
    // Atomic because the test sets it while the worker's handler may be reading it.
    std::atomic<Answer> answer_{Answer::ok};
    Bodies earlier_;
    // Declared last so that it is destroyed first: the handler must be gone before `answer_`,
    // which it reads.
    std::unique_ptr<vk_test::FakeWorker> worker_;
};

// An outright add as the order ticket writes it, and as the worker receives it.
std::string add_request(const std::string& client_order_id) {
    // Tests compare this text with the received body as plain strings, so field order, spacing and
    // number format all count. The id is spliced in unescaped and must not hold quotes or
    // backslashes.
    return R"({"action":{"action_type":"add","payload":{"trader_account":"A1","exchange_name":"KMX","contract_name":"cu",)"
           R"("contract_date":"2609","order_type":"limit","time_in_force":"day","order_side":"buy","lots":1,)"
           R"("price1":100.5,"open_close":"open","hedge_flag":"speculate","client_order_id":")" +
           client_order_id + R"(","is_fixed_price":false}}})";
}

std::string strategy_request(const std::string& order_id) {
    return R"({"action":{"action_type":"control","payload":{"action":"pause","order_id":")" + order_id + R"("}}})";
}

const vk_test::CallAnswer success = vk_test::resolved(R"({"result":"success"})");

class OrderCommands : public vk_test::CommandTableOnBus {
protected:
    // The request is pasted in as raw text rather than built as JSON, which lets a test pass
    // things a JSON object type might not keep, such as a repeated key.
    vk_test::CallAnswer outright(const std::string& request) {
        return call("outright_order_ops", R"({"orderRequest":)" + request + "}");
    }
    vk_test::CallAnswer strategy(const std::string& request) {
        return call("strategy_order_ops", R"({"orderRequest":)" + request + "}");
    }

    // The alert watching the order of `client_order_id`, if any.
    std::optional<dm::OrderAlert> alert_of(const std::string& client_order_id) {
        // Returns a copy of the first match, so the result stays usable after later commands
        // change the alerts. This is why each order in a test needs its own id.
        for (auto& version : app.state().get<services::orders_services::OrderAlertService>().snapshot().alerts)
            if (version.alert.client_order_id == client_order_id) return version.alert;
        return std::nullopt;
    }

    // Both workers listen from the start of each test, on the subjects used outside mode `vj`.
    // GoogleTest builds a fresh fixture per test, so recorded bodies never carry over.
    OrderWorker outright_worker{server.url(), "broker.zelk.default.outright-order.ops.req"};
    OrderWorker strategy_worker{server.url(), "broker.zelk.default.strategy-order.ops.req"};
};

struct AckCase {
    Answer answer;
    std::string answered;  // the whole answer, or how a rejection starts
    // What the answer says of the order: taken or maybe taken (the watch runs on), or
    // surely not taken (the watch resolved).
    dm::OrderAlertStatus watch;
};

// Success for an empty `answered`, else a rejection that starts so.
void expect_answered(const vk_test::CallAnswer& answer, const std::string& answered) {
    // Success needs its own branch, since an empty prefix would match whatever came back.
    if (answered.empty()) {
        EXPECT_EQ(answer, success);
        return;
    }
    EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << answer;
    EXPECT_TRUE(answer.json.starts_with(answered)) << answer;
}

TEST_F(OrderCommands, AnOutrightAcknowledgementDecidesTheAnswerAndTheWatch) {
    using enum dm::OrderAlertStatus;
    // Having no listener proves the order went nowhere, so its watch resolves; silence proves
    // nothing, so "u|4" must stay watched. `nobody` comes before `silent` so that the last case
    // also checks that a new listener joins its bodies to the earlier ones.
    const std::vector<AckCase> cases{
        {Answer::ok, "", watching},
        {Answer::refused, R"({"errorCode":"OR1000","errorMsg":"refused","errorAction":"RETRY","errorFields":[]})",
         resolved},
        {Answer::malformed, R"({"errorCode":"OR0001","errorMsg":"adapter returned malformed ack","errorAction":"RETRY",)",
         resolved},
        {Answer::unreadable, R"({"errorCode":"OR0001","errorMsg":"Failed to process order event: missing field `payload`)",
         resolved},
        {Answer::nobody, R"({"errorCode":"OR0001","errorMsg":"Failed to process order event: no responders",)", resolved},
        {Answer::silent,
         R"({"errorCode":"OR0001","errorMsg":"Failed to process order event: no acknowledgement came in time; the order )"
         R"(may have reached the broker","errorAction":"RETRY","errorKey":"OR0001.orderOutcomeUnknown",)",
         watching},
    };
    Bodies sent;
    for (const auto& [answer, answered, watch] : cases) {
        const auto id = "u|" + std::to_string(static_cast<int>(answer));
        outright_worker.answer(answer);
        expect_answered(outright(add_request(id)), answered);
        const auto alert = alert_of(id);
        // Stops the test here if there is no alert, because the lines below dereference it.
        ASSERT_TRUE(alert) << id;
        EXPECT_EQ(alert->status, watch) << id;
        using dm::OrderAlertResolveReason;
        // A watch that is still running must carry no reason at all; a resolved one must say that
        // sending failed.
        EXPECT_EQ(alert->resolve_reason, watch == resolved ? std::optional(OrderAlertResolveReason::send_failed)
                                                           : std::optional<OrderAlertResolveReason>()) << id;
        // The expected list ends up as "u|0" to "u|4" in that order; "u|5" is left out because
        // nobody was there to record it.
        if (answer != Answer::nobody) sent.push_back(add_request(id));
    }
    outright_worker.answer(Answer::ok);
    EXPECT_EQ(outright_worker.bodies(), sent) << "the request itself, unwrapped, once per call";
}

TEST_F(OrderCommands, AStrategyAcknowledgementDecidesTheAnswerAndNoWatch) {
    struct Case {
        Answer answer;
        std::string answered;
    };
    // A worker's own error passes through just as for outright orders. The other failures use
    // OR1101 with no retry action, and except for the malformed case the cause moves out of
    // `errorMsg` into a `detail` field.
    const std::vector<Case> cases{
        {Answer::ok, ""},
        {Answer::refused, R"({"errorCode":"OR1000","errorMsg":"refused","errorAction":"RETRY","errorFields":[]})"},
        {Answer::malformed, R"({"errorCode":"OR1101","errorMsg":"adapter returned malformed ack","errorAction":null,)"},
        {Answer::unreadable, R"({"errorCode":"OR1101","errorMsg":"Unknown error","errorAction":null,"errorKey":"OR1101",)"
                             R"("errorFields":[{"key":"detail","value":"missing field `payload`)"},
        {Answer::nobody, R"({"errorCode":"OR1101","errorMsg":"Unknown error","errorAction":null,"errorKey":"OR1101",)"
                         R"("errorFields":[{"key":"detail","value":"no responders"}]})"},
        {Answer::silent, R"({"errorCode":"OR1101","errorMsg":"Unknown error","errorAction":null,)"
                         R"("errorKey":"OR1101.orderOutcomeUnknown","errorFields":[{"key":"detail","value":)"
                         R"("no acknowledgement came in time; the order may have reached the broker"}]})"},
    };
    Bodies sent;
    for (const auto& [answer, answered] : cases) {
        const auto id = "s|" + std::to_string(static_cast<int>(answer));
        strategy_worker.answer(answer);
        expect_answered(strategy(strategy_request(id)), answered);
        if (answer != Answer::nobody) sent.push_back(strategy_request(id));
    }
    strategy_worker.answer(Answer::ok);
    EXPECT_EQ(strategy_worker.bodies(), sent);
    // Strategy orders create no alert even when the outcome is unknown, unlike the outright
    // command.
    EXPECT_TRUE(app.state().get<services::orders_services::OrderAlertService>().snapshot().alerts.empty());
    EXPECT_TRUE(outright_worker.bodies().empty());
}

TEST_F(OrderCommands, ARequestWithoutExactlyOneActionIsRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string request;
        std::string reason;
    };
    // The second request names two different orders, "u|1" and "u|2". A parser that kept just one
    // of the repeated keys would cancel that order without complaint, so the repeat itself must be
    // an error.
    const std::vector<Case> cases{
        {R"({"kind":"add"})", "missing field `action`"},
        {R"({"action":{"action_type":"cancel","payload":{"client_order_id":"u|1"}},)"
         R"("action":{"action_type":"cancel","payload":{"client_order_id":"u|2"}}})",
         "duplicate field `action`"},
    };
    for (const auto& [request, reason] : cases) {
        // The rejection here is a plain JSON string, not an object with an error code, and it is
        // compared whole. The two commands differ only in the name they put in it.
        EXPECT_EQ(outright(request),
                  vk_test::rejected("\"invalid args `orderRequest` for command `outright_order_ops`: " + reason + "\""));
        EXPECT_EQ(strategy(request),
                  vk_test::rejected("\"invalid args `orderRequest` for command `strategy_order_ops`: " + reason + "\""));
    }
    EXPECT_TRUE(outright_worker.bodies().empty());
    EXPECT_TRUE(strategy_worker.bodies().empty());
    EXPECT_TRUE(app.state().get<services::orders_services::OrderAlertService>().snapshot().alerts.empty());
}

// Mode `vj`: the first connected CQG connection in the list's order takes the orders; with
// none, MD2005 before any watch. No CQG worker serves strategy orders.
TEST_F(OrderCommands, ModeVjSendsToTheFirstConnectedCqgConnection) {
    set_mode("vj");
    // Sent before any connection is saved, so there is no candidate to take the order.
    const auto missing = outright(add_request("v|0"));
    EXPECT_TRUE(missing.json.starts_with(R"({"errorCode":"MD2005","errorMsg":"A live CQG connection is required for )"
                                         R"(VJ market data","errorAction":null,"errorKey":"MD2005.liveCqgConnectionRequired")"))
        << missing;
    EXPECT_FALSE(alert_of("v|0")) << "no watch before the worker is known";

    // The connection id is part of the subject, so each worker hears only orders routed to its own
    // connection.
    OrderWorker alpha{server.url(), "broker.cqg.cqg-alpha.outright-order.ops.req"};
    OrderWorker beta{server.url(), "broker.cqg.cqg-beta.outright-order.ops.req"};
    auto& connections = app.state().get<state::BrokerConnectionState>();
    using enum domain::broker_dm::BrokerConnectionStatus;
    vk_test::save_alpha_and_beta(connections, connecting);
    EXPECT_EQ(outright(add_request("v|1")), success);
    // With alpha failed, the next order must go to beta, which shows that the connection is chosen
    // anew on each call and not remembered from "v|1".
    connections.update("cqg-alpha", [](auto& r) { r.status = failed; });
    EXPECT_EQ(outright(add_request("v|2")), success);
    EXPECT_EQ(alpha.bodies(), Bodies{add_request("v|1")});
    EXPECT_EQ(beta.bodies(), Bodies{add_request("v|2")});
    EXPECT_TRUE(outright_worker.bodies().empty()) << "the Zelk worker is not asked in mode vj";

    // The fixture's strategy worker is still listening and would answer ok, so "no responders"
    // also shows that mode `vj` does not fall back to its subject.
    const auto strategy_answer = strategy(strategy_request("v|3"));
    EXPECT_TRUE(strategy_answer.json.starts_with(R"({"errorCode":"OR1101","errorMsg":"Unknown error",)")) << strategy_answer;
    // Searched for anywhere in the answer, since the cause comes after the part checked by the
    // prefix above.
    EXPECT_NE(strategy_answer.json.find("no responders"), std::string::npos) << strategy_answer;
}

}  // namespace
