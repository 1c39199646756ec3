// The price and depth subscription commands through the program's command table, against a
// real NATS server and a fake worker that records each request and answers it ok, with an
// error, with a malformed acknowledgement, or not at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "tests/desktop/command_table_on_bus.hpp"
#include "tests/desktop/cqg_connection_list.hpp"
#include "tests/desktop/fake_adapter_worker.hpp"
#include "tests/desktop/fake_open_windows.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using Bodies = std::vector<std::string>;

// How the fake worker treats a request. `malformed` replies `{"ok":false}` with no error in it,
// while `silent` sends no reply, so the command under test waits until its own request timeout.
enum class Answer { ok, error, malformed, silent };

// A worker's subscription subject: each request body kept, each answered as the test says.
class SubscriptionWorker {
public:
    // The callback looks at `answer_` for each request, so a change made by `answer()` applies
    // from the next request on, and one worker can fail a first request and accept a second. It
    // captures `this`, so the object has to stay where it was built.
    SubscriptionWorker(const std::string& url, const std::string& subject)
        : worker_(url, subject, [this](std::string_view) -> std::optional<std::string> {
              switch (answer_.load()) {
                  case Answer::ok: return std::string(R"({"ok":true})");
                  case Answer::error: return vk_test::refusal("MD1001");
                  case Answer::malformed: return std::string(R"({"ok":false})");
                  case Answer::silent: return std::nullopt;
              }
              // Reached by no listed enumerator. It gives the lambda a return value on the path
              // after the switch, and that value means silence.
              return std::nullopt;
          }) {}

    void answer(Answer answer) { answer_ = answer; }
    Bodies bodies() { return worker_.bodies(); }
    // Waits until `n` requests came.
    bool received(std::size_t n) {
        // Asks for at least `n`, not exactly `n`. A test that must rule out an extra request
        // compares the whole list or its size as well.
        return vk_test::eventually([&] { return worker_.bodies().size() >= n; }, 20s);
    }

private:
    // Declared before `worker_` so that it is initialised before the callback can read it and
    // destroyed after the worker is gone. It is atomic because the test may set it while the
    // callback reads it.
    std::atomic<Answer> answer_{Answer::ok};
    vk_test::FakeWorker worker_;
};

// Builds the exact text a request body must have, so the order of the fields counts. `symbols` is
// pasted in as raw JSON: `R"(["X"])"` gives `"symbols":["X"]`, and `"[]"` is the empty list of a
// reset.
std::string action(std::string_view kind, std::string_view source, std::string_view symbols) {
    return R"({"service":"vozira-kelvo","action":")" + std::string(kind) + R"(","source_id":")" + std::string(source) +
           R"(","symbols":)" + std::string(symbols) + "}";
}

// The source as the commands take it. In requests the same four values appear joined by colons:
// label `main` and panel `watchlist-1` become `window:main:dashboard:watchlist-1`.
std::string window_source(std::string_view label, std::string_view panel) {
    return R"({"kind":"window","source":")" + std::string(label) + R"(","primaryId":"dashboard","subId":")" +
           std::string(panel) + R"("})";
}

const vk_test::CallAnswer success = vk_test::resolved(R"({"result":"success"})");

// The fake windows are the first base because bases are built in declaration order, and
// `open_windows` has to exist when it is passed to `CommandTableOnBus`.
class MarketDataSubscriptions : protected vk_test::WithFakeWindows, public vk_test::CommandTableOnBus {
protected:
    MarketDataSubscriptions() : CommandTableOnBus(open_windows) {}

    // `family` is the command's prefix: `md` calls `md_subscribe_symbols` and reaches the price
    // worker, `md_dom` calls `md_dom_subscribe_symbols` and reaches the depth worker. Source and
    // symbols go in as raw JSON, which lets a test send a source that is incomplete.
    vk_test::CallAnswer subscribe(std::string_view source, std::string_view symbols, std::string_view family = "md") {
        return call(std::string(family) + "_subscribe_symbols",
                    R"({"dto":{"source":)" + std::string(source) + R"(,"symbols":)" + std::string(symbols) + "}}");
    }
    vk_test::CallAnswer unsubscribe(std::string_view source, std::string_view symbols, std::string_view family = "md") {
        return call(std::string(family) + "_unsubscribe_symbols",
                    R"({"dto":{"source":)" + std::string(source) + R"(,"symbols":)" + std::string(symbols) + "}}");
    }
    // Unlike the two calls above, the source itself is the `dto` here, and `visible` is a second
    // argument beside it.
    vk_test::CallAnswer set_visibility(std::string_view source, bool visible, std::string_view family = "md") {
        return call(std::string(family) + "_set_visibility",
                    R"({"dto":)" + std::string(source) + R"(,"visible":)" + (visible ? "true" : "false") + "}");
    }
    // Reads the desktop's own count from its state, so a test can tell what the desktop believes
    // apart from what the worker was asked. It covers prices, not depth.
    std::size_t price_holders(const std::string& symbol) {
        return app.state().get<state::MarketDataSubState>().holders(symbol);
    }

    // Both workers are members, built after the bases that supply `server`, so they exist before a
    // test body sends its first command.
    SubscriptionWorker prices{server.url(), "broker.zelk.default.mktdata.subscribe.req"};
    SubscriptionWorker depth{server.url(), "broker.zelk.default.mktdata-dom.subscribe.req"};
    // Two panels of one window are two separate sources, each counted as a holder of its own.
    const std::string panel_a = window_source("main", "watchlist-1");
    const std::string panel_b = window_source("main", "watchlist-2");
};

TEST_F(MarketDataSubscriptions, OnlyTheFirstSubscriptionAndTheLastReleaseReachTheWorker) {
    for (auto [family, worker] : {std::pair{"md", &prices}, std::pair{"md_dom", &depth}}) {
        // X's holders go 1, 2, 1, 0 over these four calls. The steps from 0 to 1 and from 1 to 0
        // send a request; the two between change the count and nothing else.
        EXPECT_EQ(subscribe(panel_a, R"(["X"])", family), success);
        EXPECT_EQ(subscribe(panel_b, R"(["X"])", family), success);
        EXPECT_EQ(unsubscribe(panel_a, R"(["X"])", family), success);
        EXPECT_EQ(unsubscribe(panel_b, R"(["X"])", family), success);
        // The worker holds X under the key of the first subscription, so it is released under it.
        EXPECT_EQ(worker->bodies(), (Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                            action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])")}))
            << family;
    }
}

TEST_F(MarketDataSubscriptions, HidingReleasesTheSymbolsNoOtherSourceHolds) {
    for (auto [family, worker] : {std::pair{"md", &prices}, std::pair{"md_dom", &depth}}) {
        // Sends one "sub" for X and Y together. The next call adds a second holder to Y and sends
        // nothing.
        subscribe(panel_a, R"(["X","Y"])", family);
        subscribe(panel_b, R"(["Y"])", family);
        // A source that is already visible changes nothing by being shown. The first hide then
        // releases X alone, as the second panel still holds Y, and the second hide finds nothing
        // left to release. That makes two requests: the "sub" and one "unsub".
        EXPECT_EQ(set_visibility(panel_a, true, family), success);
        EXPECT_EQ(set_visibility(panel_a, false, family), success);
        EXPECT_EQ(set_visibility(panel_a, false, family), success);
        const auto bodies = worker->bodies();
        ASSERT_EQ(bodies.size(), 2u) << family;
        EXPECT_EQ(bodies[1], action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])")) << family;
    }
}

TEST_F(MarketDataSubscriptions, AFailedSubscriptionLeavesNothingCounted) {
    struct Case {
        Answer answer;
        std::string error_start;
        bool released_after;  // the worker may have subscribed: an "unsub" follows
    };
    // Each start stops short of the closing brace, since the fields that follow are not under
    // test. An error or malformed reply is an answer, so no "unsub" follows it; after silence the
    // desktop cannot know whether the worker took the symbol.
    const std::vector<Case> cases{
        {Answer::error, R"({"errorCode":"MD1001","errorMsg":"refused")", false},
        {Answer::malformed, R"({"errorCode":"MD2004","errorMsg":"adapter returned malformed ack")", false},
        {Answer::silent, R"({"errorCode":"MD2003","errorMsg":"Failed to send market data subscription request: )",
         true},
    };
    // Running count of the requests expected so far, as the one worker serves all the cases. It
    // stands at 3 after `error`, 6 after `malformed` and 10 after `silent`, whose extra "unsub" is
    // the eighth request, at index 7.
    std::size_t sent = 0;
    for (const auto& [answer, error_start, released_after] : cases) {
        prices.answer(answer);
        const auto failed = subscribe(panel_a, R"(["X"])");
        EXPECT_EQ(failed.kind, vk_test::CallAnswer::Kind::rejected) << failed.json;
        EXPECT_TRUE(failed.json.starts_with(error_start)) << failed.json;
        sent += released_after ? 2 : 1;
        // The "unsub" after a timeout may arrive later than the command's answer, so it is waited
        // for before the list is indexed and before the worker is switched back to `ok`.
        ASSERT_TRUE(prices.received(sent));
        if (released_after) {
            EXPECT_EQ(prices.bodies()[sent - 1], action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])"));
        }
        EXPECT_EQ(price_holders("X"), 0u);
        prices.answer(Answer::ok);
        // The other panel subscribes here, so the key in the request shows that it was made for
        // the new holder and is not a repeat of the failed one.
        EXPECT_EQ(subscribe(panel_b, R"(["X"])"), success) << "the next holder asks the worker again";
        EXPECT_EQ(prices.bodies().at(sent++), action("sub", "window:main:dashboard:watchlist-2", R"(["X"])"));
        EXPECT_EQ(unsubscribe(panel_b, R"(["X"])"), success);
        ++sent;
    }
    // The checks by index would miss a stray request at the very end; the total catches it.
    EXPECT_EQ(prices.bodies().size(), sent);
}

TEST(RefusedContracts, AreReadFromTheBrokersUnknownContractsRefusal) {
    using services::marketdata_services::refused_contracts;
    using vozira_shared::error::ApiError;
    using vozira_shared::error::ErrorCode;
    // `unchecked` takes the code as plain text, so the cases can pair any code with any message.
    auto refusal = [](std::string_view code, std::string message) {
        return ApiError::from_code(ErrorCode::unchecked(code)).with_msg(std::move(message));
    };
    using Ids = std::vector<std::string>;
    // The doubled backslashes are C++ escapes: the contract is `X\F\1`, and its backslashes must
    // come through unchanged. The blank after the comma is not part of `Y`.
    EXPECT_EQ(refused_contracts(refusal("MDS0001", "unknown contracts: X\\F\\1, Y")), (Ids{"X\\F\\1", "Y"}));
    // No blank is needed after the colon, and the empty or blank pieces between and after the
    // commas are dropped, which leaves `Z` alone.
    EXPECT_EQ(refused_contracts(refusal("MDS0001", "unknown contracts:Z,, ")), (Ids{"Z"}));
    // Code and text must both match: here the code is right and the text is not, in the next line
    // the reverse. Either way the result is an empty list, so no contract is released.
    EXPECT_EQ(refused_contracts(refusal("MDS0001", "something else")), Ids{});
    EXPECT_EQ(refused_contracts(refusal("MDS0002", "unknown contracts: X")), Ids{}) << "another refusal";
}

// A contract the broker does not know is taken by the worker, then refused by the broker:
// the refusal releases it, at the desktop and at the worker, so the next holder asks again.
TEST_F(MarketDataSubscriptions, ABrokersRefusalOfAContractReleasesItForTheNextHolder) {
    // The worker gets one request, for X and Y under the first panel's key. The second panel's
    // hold on X adds to the count without a request.
    EXPECT_EQ(subscribe(panel_a, R"(["X","Y"])"), success);
    EXPECT_EQ(subscribe(panel_b, R"(["X"])"), success);
    const auto refusal = vozira_shared::error::ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("MDS0001"))
                             .with_msg("unknown contracts: X, Z");
    // Passes the refusal straight to the handler, as if the broker had just sent it. It also names
    // Z, which nobody holds, and the "unsub" expected below lists X alone.
    services::broker_services::handle_websocket_error(app, refusal);
    ASSERT_TRUE(prices.received(2));
    EXPECT_EQ(prices.bodies().at(1), action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])"))
        << "released under the key the worker holds it by";
    // Both holders of X are dropped at once, not just the one whose key was used. Y was in the
    // same request but not in the refusal, so its holder stays.
    EXPECT_EQ(price_holders("X"), 0u);
    EXPECT_EQ(price_holders("Y"), 1u);
    EXPECT_EQ(subscribe(panel_b, R"(["X"])"), success);
    ASSERT_TRUE(prices.received(3));
    EXPECT_EQ(prices.bodies().at(2), action("sub", "window:main:dashboard:watchlist-2", R"(["X"])"))
        << "the next holder asks again";
    EXPECT_TRUE(depth.bodies().empty()) << "nothing held there, nothing asked";
}

TEST_F(MarketDataSubscriptions, ASymbolTakenWhileItsSubscriptionFailedIsSubscribedForItsNewHolder) {
    // Silence keeps the first subscription pending, which opens the gap in which the second panel
    // takes X.
    prices.answer(Answer::silent);
    // `call` hands back a finished answer, so it would block until the timeout. Building the call
    // and giving it to `handler` starts the command and leaves the test free to act while it is
    // pending.
    auto first = vk_test::make_call(
        "md_subscribe_symbols",
        *vozira_shared::json::parse(R"({"dto":{"source":)" + panel_a + R"(,"symbols":["X"]}})")
             ->get_if<vozira_shared::json::JsonObject>());
    ASSERT_TRUE(handler(first.invocation));
    // Once the worker has the request, X is counted for the first panel. Without this wait the
    // second panel could come first and send the "sub" itself.
    ASSERT_TRUE(prices.received(1));
    EXPECT_EQ(subscribe(panel_b, R"(["X"])"), success) << "counted already: no request";
    // Set while the first request is still unanswered, so that the "unsub" and the new "sub" that
    // follow its timeout are both accepted.
    prices.answer(Answer::ok);
    const auto answer = first.wait(20s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->json.starts_with(R"({"errorCode":"MD2003")")) << answer->json;
    ASSERT_TRUE(prices.received(3));
    // The order matters: the worker may have filed X under the first panel's key, so that is
    // released before X is subscribed under the second's. The second panel was already told
    // success, so the desktop has to make this request on its behalf.
    EXPECT_EQ(prices.bodies(), (Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("sub", "window:main:dashboard:watchlist-2", R"(["X"])")}));
    EXPECT_EQ(price_holders("X"), 1u);
}

// Five sources hold four symbols, and three of the sources belong to `main`. Four requests go out
// before the clean-up, because Y is already held by the task when the second panel asks for it.
TEST_F(MarketDataSubscriptions, AWindowCleanUpResetsEachOfItsSourcesAndStopsAtTheFirstFailure) {
    const std::string chain = R"({"kind":"task","source":"chain","primaryId":"7"})";
    subscribe(chain, R"(["Y"])");  // first: no handover when the window goes
    subscribe(panel_a, R"(["X"])");
    subscribe(panel_b, R"(["Y"])");
    subscribe(window_source("main", "watchlist-3"), R"(["Z"])");
    subscribe(window_source("popup-a", "p1"), R"(["Q"])");
    ASSERT_TRUE(prices.received(4));
    prices.answer(Answer::error);
    auto& service = app.state().get<services::marketdata_services::MarketDataPriceService>();
    const auto cleared = vk_test::run_task(service.clear_window_sources("main"));
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().error_code, "MD1001");
    ASSERT_TRUE(prices.received(5));
    const auto reset = prices.bodies().back();
    // The prefix ends before the panel id, so the test does not depend on which of the window's
    // three sources is reset first.
    EXPECT_TRUE(reset.starts_with(R"({"service":"vozira-kelvo","action":"reset","source_id":"window:main:dashboard:)"))
        << reset;
    EXPECT_TRUE(reset.ends_with(R"(","symbols":[]})")) << reset;
    EXPECT_EQ(prices.bodies().size(), 5u) << "the first failure ends the resets";
    // The holds are gone from the desktop's count although the worker refused the reset. That is
    // why the second clean-up below succeeds without sending anything.
    EXPECT_EQ(price_holders("X"), 0u);
    EXPECT_EQ(price_holders("Y"), 1u) << "the task still holds it";
    EXPECT_EQ(price_holders("Q"), 1u);
    prices.answer(Answer::ok);
    EXPECT_TRUE(vk_test::run_task(service.clear_window_sources("main"))) << "nothing left to reset";
    EXPECT_EQ(prices.bodies().size(), 5u);
}

TEST_F(MarketDataSubscriptions, AClosedWindowsSymbolsStillShownElsewhereAreTakenOverBeforeItsReset) {
    const std::string popup = window_source("popup-a", "p1");
    subscribe(popup, R"(["X"])");
    subscribe(panel_a, R"(["X"])");
    auto& service = app.state().get<services::marketdata_services::MarketDataPriceService>();
    // X is filed under the popup's key, and the popup's reset would drop it for the main window
    // too. So X is first subscribed under the main panel's key, and the reset comes after.
    EXPECT_TRUE(vk_test::run_task(service.clear_window_sources("popup-a")));
    // The "unsub" this sends carries the main panel's key, which shows that X changed owner in the
    // desktop's records as well as at the worker.
    EXPECT_EQ(unsubscribe(panel_a, R"(["X"])"), success);
    EXPECT_EQ(prices.bodies(), (Bodies{action("sub", "window:popup-a:dashboard:p1", R"(["X"])"),
                                       action("sub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("reset", "window:popup-a:dashboard:p1", "[]"),
                                       action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])")}));
}

// The watchlist subscribed X first and let go of it while a depth pop-out still showed it:
// the pop-out's close releases X under the watchlist's key, where the worker files it.
TEST_F(MarketDataSubscriptions, AClosedWindowsLastHoldReleasesASymbolUnderTheKeyThatSubscribedIt) {
    const std::string popup = window_source("popup-a", "p1");
    subscribe(panel_a, R"(["X"])");
    subscribe(popup, R"(["X"])");
    // Sends nothing, as the popup still holds X. The key on record stays the watchlist's, though
    // the watchlist is no longer a holder.
    EXPECT_EQ(unsubscribe(panel_a, R"(["X"])"), success);
    auto& service = app.state().get<services::marketdata_services::MarketDataPriceService>();
    // A reset of the popup's key would not reach X, which is filed under another key, so X gets
    // its own "unsub" before the reset.
    EXPECT_TRUE(vk_test::run_task(service.clear_window_sources("popup-a")));
    EXPECT_EQ(prices.bodies(), (Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("unsub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("reset", "window:popup-a:dashboard:p1", "[]")}));
    EXPECT_EQ(price_holders("X"), 0u);
}

TEST_F(MarketDataSubscriptions, ASwitchReleasesTheMainWindowsSourcesBeforeItAnswers) {
    call("create_workspace", R"({"req":{"workspaceId":"alpha"}})");
    for (auto label : {"main", "popup-a"}) open_windows->show(label);
    subscribe(panel_a, R"(["X"])");
    subscribe(window_source("popup-a", "p1"), R"(["Y"])", "md_dom");
    // A task belongs to no window, so the switch must leave its hold in place.
    subscribe(R"({"kind":"task","source":"chain","primaryId":"7"})", R"(["Z"])");
    EXPECT_EQ(call("switch_workspace", R"({"req":{"workspaceId":"alpha"}})").kind, vk_test::CallAnswer::Kind::resolved);
    // Read without waiting: the resets must have reached the workers by the time the switch has
    // answered. The popup's depth source is reset in the same way as the main window's price
    // source.
    EXPECT_EQ(prices.bodies().back(), action("reset", "window:main:dashboard:watchlist-1", "[]"));
    EXPECT_EQ(depth.bodies().back(), action("reset", "window:popup-a:dashboard:p1", "[]"));
    EXPECT_EQ(price_holders("X"), 0u);
    EXPECT_EQ(price_holders("Z"), 1u);
}

// Logging out empties the count without a request to the worker, so the list holds two equal "sub"
// bodies and nothing between them. Were the old count kept, the second subscribe would look like
// an added holder and send nothing.
TEST_F(MarketDataSubscriptions, AfterALogoutAHeldSymbolIsSubscribedAgain) {
    subscribe(panel_a, R"(["X"])");
    call("logout");
    EXPECT_EQ(price_holders("X"), 0u);
    EXPECT_EQ(subscribe(panel_a, R"(["X"])"), success);
    EXPECT_EQ(prices.bodies(), (Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["X"])"),
                                       action("sub", "window:main:dashboard:watchlist-1", R"(["X"])")}));
}

// The depth snapshot a ladder opening late asks for: a held contract's book as last
// emitted, never a book its contract's release left behind.
TEST_F(MarketDataSubscriptions, ADepthSnapshotAnswersOnlyTheBookOfAHeldContract) {
    namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
    auto snapshot = [&] { return call("md_dom_snapshot", R"({"contractId":"X"})"); };
    // Having no book to give is a normal answer with a null result, not a rejection.
    const vk_test::CallAnswer none = vk_test::resolved(R"({"result":null})");
    // Each level is quantity first, then price: `{5, 100}` comes out as `{"v":5,"p":100.0}` on the
    // bid side. The last two numbers are the previous and the current incremental price id.
    const ostrel::MarketDataDomPrice full_picture{"X", {}, {{5, 100}}, {{2, 101}}, 0, 1};
    auto& depth_service = app.state().get<services::marketdata_services::MarketDataDomPriceService>();

    // A tick for a contract without a holder is neither kept for a snapshot nor emitted as an
    // event.
    depth_service.handle_dom_tick(app, full_picture);
    EXPECT_EQ(snapshot(), none) << "nobody holds X";
    EXPECT_TRUE(events.sent().empty());
    // Puts the book into the state directly, past the check for a holder that `handle_dom_tick`
    // makes, so the snapshot has to make that check itself.
    app.state().get<state::MarketDataDomBookState>().apply(full_picture);  // a tick that raced a release
    EXPECT_EQ(snapshot(), none);

    // The book left behind above must not come back now that X is held: the snapshot stays null
    // until a new tick arrives.
    EXPECT_EQ(subscribe(panel_a, R"(["X"])", "md_dom"), success);
    EXPECT_EQ(snapshot(), none) << "held, no tick yet";
    depth_service.handle_dom_tick(app, full_picture);
    const auto sent = events.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "trade:md:dom");
    const auto held = snapshot();
    // The latency part holds a time that differs from run to run, so the text is checked from both
    // ends around it.
    EXPECT_TRUE(held.json.starts_with(R"({"result":{"contract_id":"X","latency":{"backend_received_ms":)")) << held;
    EXPECT_TRUE(held.json.ends_with(R"(},"bid_dom":[{"v":5,"p":100.0}],"offer_dom":[{"v":2,"p":101.0}],)"
                                    R"("last_incremental_price_id":0,"incremental_price_id":1}})"))
        << held;

    EXPECT_EQ(unsubscribe(panel_a, R"(["X"])", "md_dom"), success);
    EXPECT_EQ(snapshot(), none);
}

TEST_F(MarketDataSubscriptions, ABadSourceIsRefusedAndChangesNothing) {
    // This source decodes, as `subId` may be absent, and is then refused by the service with an
    // error object. The cases below fail earlier, while the arguments are decoded, and are
    // answered with a plain JSON string.
    const auto no_panel = subscribe(R"({"kind":"window","source":"main","primaryId":"dashboard"})", R"(["X"])");
    EXPECT_EQ(no_panel, vk_test::rejected(R"({"errorCode":"MD3002","errorMsg":"window source id must include both )"
                                          R"(dockview key and panel id","errorAction":"CONTACT_SUPPORT","errorFields":[]})"));
    struct Case {
        std::string dto;
        std::string reason;
    };
    for (const auto& [dto, reason] : std::vector<Case>{
             {R"({"kind":"Window","source":"main"})", "unknown variant `Window`, expected `window` or `task` in `dto.kind`"},
             {R"({"kind":"window"})", "missing field `source`"},
             {R"(["window","main"])", "invalid length 2, expected struct MarketDataSourceIdDto with 4 elements"},
         }) {
        // `set_visibility` passes the text as the entire `dto`, so even the array reaches the
        // decoder as it stands.
        const auto refused = set_visibility(dto, false);
        EXPECT_EQ(refused, vk_test::rejected("\"invalid args `dto` for command `md_set_visibility`: " + reason + "\""))
            << dto;
    }
    EXPECT_TRUE(prices.bodies().empty());
}

TEST_F(MarketDataSubscriptions, ModeVjFollowsTheFirstConnectedCqgConnection) {
    set_mode("vj");
    const auto missing = subscribe(panel_a, R"(["X"])");
    EXPECT_TRUE(missing.json.starts_with(R"({"errorCode":"MD2005","errorMsg":"A live CQG connection is required for )"
                                         R"(VJ market data","errorAction":null,"errorKey":"MD2005.liveCqgConnectionRequired")"))
        << missing.json;
    EXPECT_EQ(price_holders("X"), 0u);

    // In this mode the subject carries the connection's id, so each connection gets its own worker
    // and the lists show where a request went.
    SubscriptionWorker alpha{server.url(), "broker.cqg.cqg-alpha.mktdata.subscribe.req"};
    SubscriptionWorker beta{server.url(), "broker.cqg.cqg-beta.mktdata.subscribe.req"};
    auto& connections = app.state().get<state::BrokerConnectionState>();
    using enum domain::broker_dm::BrokerConnectionStatus;
    vk_test::save_alpha_and_beta(connections, configured);
    EXPECT_EQ(subscribe(panel_a, R"(["X"])"), success);
    connections.update("cqg-alpha", [](auto& r) { r.status = disconnected; });
    // Asks for Y because X is already counted, and a repeat for it would send nothing. With alpha
    // disconnected, beta is the first connection still up and gets the request.
    EXPECT_EQ(subscribe(panel_a, R"(["Y"])"), success);
    EXPECT_EQ(alpha.bodies(), Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["X"])")});
    EXPECT_EQ(beta.bodies(), Bodies{action("sub", "window:main:dashboard:watchlist-1", R"(["Y"])")});
}

}  // namespace
