// CQG prices and depth end to end: the real worker signed in to the simulated CQG WebAPI
// server resolves canonical symbols in rounds of candidates, subscribes at the levels both
// kinds ask for, publishes every delta's snapshot and depth tick, keeps publishing while a
// resolution waits, subscribes the held symbols again after a new sign-in, and takes back
// a failed subscription so that its retry reaches CQG.

#include <future>

#include "tests/workers/ostrel/cqg_worker_fixture.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Canonical symbols are exchange, product and month joined by single backslashes, which the
// literal has to double. Corn sorts before the S&P because the B of CBOT precedes the M of CME,
// and the frames expected below rely on that order.
const std::string corn = "CBOT\\ZC\\202507";
const std::string spoo = "CME\\ES\\202512";

// Builds the report that makes a candidate resolve. The scale and the tick size decide the prices
// expected below: a scaled price of 12345 times 0.01 is 123.45, which is published as 123.5, the
// nearest multiple of 0.25, while 12275 gives 122.75 and needs no rounding.
json metadata(int contract_id, const std::string& symbol) {
    return {{"contract_metadata",
             {{"contract_id", contract_id},
              {"correct_price_scale", 0.01},
              {"tick_size", 0.25},
              {"display_price_scale", 2},
              {"contract_symbol", symbol},
              {"title", symbol + " title"}}}};
}

// Taking and releasing symbols use the same body and the same subject; `kind` tells them apart,
// and `source` names the holder whose claim on the symbols changes.
json action(const std::string& kind, const std::string& source, const std::vector<std::string>& symbols) {
    return {{"service", "vozira-kelvo"}, {"action", kind}, {"source_id", source}, {"symbols", symbols}};
}

json server_msg(json message) { return {{"server_msg", std::move(message)}}; }

class CqgMarketData : public vk_test::CqgWorker {
public:
    void SetUp() override {
        // The wait has to outlast the steps that PricesKeepFlowingWhileAResolutionWaits takes
        // between seeing the request and answering it, or that resolution would end in a timeout
        // instead.
        start_worker({{"VOZIRA_CQG_RESOLUTION_WAIT_MS", "5000"}});
        // Corn resolves at its second candidate (the first is refused), the S&P at its first.
        sim.script({{"candidates",
                     {{"CBOTZC202507", {{"status", 101}, {"text", "no such symbol"}}},
                      {"CBOTZC2507", metadata(5, "ZCEN25")},
                      {"CMEES202512", metadata(9, "EPZ25")}}}});
        // The endpoint must be set before the sign-in, because the sign-in opens the connection
        // that the helpers below count as number 0.
        set_endpoint(sim);
        ASSERT_TRUE(log_in().at("ok").get<bool>());
    }

    json prices(const std::string& kind, const std::string& source, const std::vector<std::string>& symbols) {
        return request("mktdata.subscribe.req", action(kind, source, symbols));
    }
    json depth(const std::string& kind, const std::string& source, const std::vector<std::string>& symbols) {
        return request("mktdata-dom.subscribe.req", action(kind, source, symbols));
    }

    // The members `member` of the ClientMsgs the simulator decoded on `connection`, in order.
    std::vector<json> sent(const std::string& member, int connection = 0) {
        std::vector<json> found;
        // Each sign-in gets the next connection number, and the simulator records them all in one
        // list. Without this filter the frames of an earlier session would mix with those of the
        // session under test.
        for (const auto& entry : sim.received("client_msg"))
            if (entry.at("connection") == connection && entry.at("message").contains(member))
                found.push_back(entry.at("message").at(member));
        return found;
    }

    // The contract ids and level of each subscription frame, request ids left out.
    std::vector<json> subscriptions(int connection = 0) {
        std::vector<json> frames;
        for (const auto& frame : sent("market_data_subscriptions", connection)) {
            json entries = json::array();
            // The entry is a copy, checked for its request id before the id is erased, so a
            // missing id fails the test instead of going unnoticed. What is left can be compared
            // with the fixed entries that `level` builds.
            for (auto entry : frame) {
                EXPECT_TRUE(entry.contains("request_id")) << entry;
                entry.erase("request_id");
                entries.push_back(entry);
            }
            frames.push_back(entries);
        }
        return frames;
    }

    json last_event(const std::string& suffix) {
        auto all = events.of(suffix);
        // With no event yet the result is a null json, on which `at` throws, so callers first wait
        // until an event has come.
        return all.empty() ? json() : json::parse(all.back());
    }
    // Waits until an event of `suffix` satisfies `wanted`, which it returns.
    json event_where(const std::string& suffix, const std::function<bool(const json&)>& wanted) {
        // Stays null when the wait runs out; the failure is then recorded here and the caller's
        // first `at` on the result throws.
        json found;
        EXPECT_TRUE(vk_test::eventually(
            [&] {
                // Every poll starts from the oldest event, including those published before the
                // call, so the result is the first match and not the newest. The comma expression
                // stores the match before it returns true.
                for (const auto& text : events.of(suffix))
                    if (auto event = json::parse(text); wanted(event)) return found = event, true;
                return false;
            },
            10s))
            << suffix;
        return found;
    }
};

// The whole entry expected for a contract, apart from its request id. Level 3 is what a price
// holder leads to, 4 what a depth holder leads to, and 0 what is sent when the last holder lets
// go.
json level(int contract_id, int level_value) {
    json entry{{"contract_id", contract_id},
               {"level", level_value},
               {"include_past_market_values", false},
               {"include_past_quotes", true},
               {"include_market_state", true}};
    // The member is expected at level 4 alone; the comparison is exact, so sending it with level 3
    // or 0 would fail as well.
    if (level_value == 4) entry["dom_subscription_type"] = 0;
    return entry;
}

TEST_F(CqgMarketData, ResolvesInRoundsAndSubscribesAtTheLevelsBothKindsAsk) {
    // The symbols are given out of order and corn twice, yet the first round below has two
    // entries, corn first: the request is reduced to its distinct symbols in byte order.
    ASSERT_TRUE(prices("sub", "window:main", {spoo, corn, corn}).at("ok").get<bool>());

    // Round 1 tries every symbol's first candidate in one frame, round 2 only corn's next.
    auto rounds = sent("information_requests");
    // Fatal checks guard the sizes, because the lines after them index into the frames.
    ASSERT_EQ(rounds.size(), 3u) << "the accounts request, then two rounds";
    ASSERT_EQ(rounds[1].size(), 2u);
    EXPECT_EQ(rounds[1][0].at("symbol_resolution_request"), json({{"symbol", "CBOTZC202507"}, {"symbol_type", "F"}}));
    EXPECT_EQ(rounds[1][1].at("symbol_resolution_request"), json({{"symbol", "CMEES202512"}, {"symbol_type", "F"}}));
    // Ids run on by one within a frame, which lets each report be matched to its candidate by id
    // alone.
    EXPECT_EQ(rounds[1][1].at("id").get<int>(), rounds[1][0].at("id").get<int>() + 1);
    EXPECT_FALSE(rounds[1][0].contains("subscribe"));
    ASSERT_EQ(rounds[2].size(), 1u);
    EXPECT_EQ(rounds[2][0].at("symbol_resolution_request").at("symbol"), "CBOTZC2507");

    // One frame, entries in the byte order of the symbols, each with its own request id.
    ASSERT_EQ(subscriptions(), std::vector<json>{json({level(5, 3), level(9, 3)})});
    auto frame = sent("market_data_subscriptions").at(0);
    EXPECT_NE(frame[0].at("request_id"), frame[1].at("request_id"));

    // Each status publishes the contract's empty snapshot under its canonical symbol.
    auto empty = event_where("mktdata.price.evt", [](const json& e) { return e.at("contract_id") == corn; });
    // In an empty snapshot the last price is 0.0, but a side without a quote is null; the two are
    // not the same to a reader of the event.
    EXPECT_EQ(empty.at("last_price"), 0.0);
    EXPECT_TRUE(empty.at("bid_price").is_null());
    EXPECT_TRUE(empty.at("latency").at("sent_to_nats_ms").is_number_unsigned());

    // Depth on top of prices, then off again, then prices off: levels 4, 3, 0, no resolution.
    ASSERT_TRUE(depth("sub", "window:ladder", {corn}).at("ok").get<bool>());
    // The window:main source still holds corn for its prices, so releasing the depth steps the
    // level down to 3 rather than to 0.
    ASSERT_TRUE(depth("unsub", "window:ladder", {corn}).at("ok").get<bool>());
    ASSERT_TRUE(prices("sub", "window:other", {corn}).at("ok").get<bool>()) << "a second holder: nothing to do";
    // No frame follows here, since window:other still holds corn. The next request releases the
    // last holder, and that one sends level 0.
    ASSERT_TRUE(prices("unsub", "window:main", {corn}).at("ok").get<bool>());
    ASSERT_TRUE(prices("unsub", "window:other", {corn}).at("ok").get<bool>());
    // Six requests lead to four frames: the second price holder's subscription and the first one's
    // release leave the level at 3 and send nothing.
    EXPECT_EQ(subscriptions(), (std::vector<json>{json({level(5, 3), level(9, 3)}), json({level(5, 4)}),
                                                  json({level(5, 3)}), json({level(5, 0)})}));
    EXPECT_EQ(sent("information_requests").size(), 3u) << "resolved contracts are kept for the session";
    stop_and_check_log();
}

TEST_F(CqgMarketData, PublishesEveryDeltaAsTheWholeSnapshotAndItsDepthTick) {
    // Depth without any price holder goes straight to level 4, with no level 3 frame before it,
    // and price events are still published for the contract.
    ASSERT_TRUE(depth("sub", "window:ladder", {corn}).at("ok").get<bool>());
    ASSERT_EQ(subscriptions(), std::vector<json>{json({level(5, 4)})});
    // Waiting for the empty snapshot makes sure that the contract is subscribed before the deltas
    // are sent.
    event_where("mktdata.price.evt", [](const json& e) { return e.at("contract_id") == corn; });

    // The logon's base time is 2026-01-02T03:04:05Z; quote times count from it.
    sim.send({server_msg({{"real_time_market_data",
                           {{{"contract_id", 5},
                             {"quotes_trade_date", 20260102},
                             {"quotes",
                              {{{"type", 0}, {"scaled_price", "12345"}, {"volume", {{"significand", "3"}}},
                                {"indicators", {1, 2}}, {"quote_utc_time", "1500"}},
                               {{"type", 1}, {"scaled_price", "12300"}},
                               {{"type", 3}, {"scaled_price", "12300"}, {"volume", {{"significand", "40"}}}, {"indicators", {8}}},
                               {{"type", 4}, {"scaled_price", "12345"}, {"volume", {{"significand", "7"}}}}}},
                             {"corrections", {{{"type", 3}, {"scaled_price", "12275"}, {"volume", {{"significand", "2"}}}}}},
                             {"market_state", {{"trading_state", {{"exchange_state", 2}}}}}},
                            {{"contract_id", 77}, {"quotes", {{{"type", 0}, {"scaled_price", "1"}}}}}}}}),
              server_msg({{"real_time_market_data",
                           {{{"contract_id", 5},
                             {"quotes", {{{"type", 4}, {"scaled_price", "12400"}, {"volume", {{"significand", "1"}}}}}}}}}}),
              server_msg({{"real_time_market_data", {{{"contract_id", 5}, {"is_snapshot", true}}}}})});

    // The second and third deltas leave the last price at 123.5, so later events match too. The
    // search from the oldest event picks that of the first delta, whose other members are checked
    // here.
    auto price = event_where("mktdata.price.evt", [](const json& e) { return e.at("last_price") == 123.5; });
    EXPECT_EQ(price.at("open"), 123.5);
    EXPECT_EQ(price.at("high"), 123.5);
    EXPECT_EQ(price.at("bid_price"), 123.0);
    // The type 1 quote came without a volume, so the volume is null and not 0. The 40 of the type
    // 3 quote at the same price is not borrowed for it.
    EXPECT_TRUE(price.at("bid_volume").is_null());
    EXPECT_EQ(price.at("volume"), 3);
    EXPECT_EQ(price.at("trading_day"), "20260102");
    // The quote time of 1500 is in milliseconds: 03:04:05 plus 1.5 seconds gives 03:04:06.5.
    EXPECT_EQ(price.at("timestamp"), "2026-01-02T03:04:06.5Z");
    EXPECT_EQ(price.at("instrument_status"), true);

    // Three deltas for corn make three ticks. The entry for contract 77 travels in the first
    // message and adds none.
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("mktdata-dom.price.evt").size() == 3; }, 10s));
    std::vector<json> ticks;
    for (const auto& text : events.of("mktdata-dom.price.evt")) {
        auto tick = json::parse(text);
        // The latency is left out because the first and third ticks are compared whole with fixed
        // texts.
        tick.erase("latency");
        ticks.push_back(tick);
    }
    // The 12300 bid carried volume 40 and indicator 8 and comes out with volume 0, while the 12275
    // bid comes from the corrections, so both lists feed one tick. Inside the raw string the
    // double backslash is JSON's escape for a single one.
    EXPECT_EQ(ticks[0], json::parse(R"({"contract_id":"CBOT\\ZC\\202507","bid_dom":[{"v":0,"p":123.0},{"v":2,"p":122.75}],
                                      "offer_dom":[{"v":7,"p":123.5}],"last_incremental_price_id":0,"incremental_price_id":1})"));
    // Each tick names the one before it, 0 to 1 and then 1 to 2, so a reader can notice a gap.
    EXPECT_EQ(ticks[1].at("last_incremental_price_id"), 1);
    EXPECT_EQ(ticks[1].at("incremental_price_id"), 2);
    // A snapshot delta breaks that chain: the previous id goes back to 0, which marks a fresh
    // start, while the tick's own id still counts on to 3.
    EXPECT_EQ(ticks[2], json::parse(R"({"contract_id":"CBOT\\ZC\\202507","bid_dom":[],"offer_dom":[],
                                      "last_incremental_price_id":0,"incremental_price_id":3})"));
    auto cleared = last_event("mktdata.price.evt");
    EXPECT_TRUE(cleared.at("offer_price").is_null()) << "a snapshot delta clears the book";
    // The snapshot empties the quotes but keeps the last trade's price.
    EXPECT_EQ(cleared.at("last_price"), 123.5);
    for (const auto& text : events.of("mktdata.price.evt"))
        EXPECT_EQ(json::parse(text).at("contract_id"), corn) << "the unknown contract 77 is skipped";

    // Released and taken again, the depth counter starts over.
    ASSERT_TRUE(depth("unsub", "window:ladder", {corn}).at("ok").get<bool>());
    ASSERT_TRUE(depth("sub", "window:ladder", {corn}).at("ok").get<bool>());
    // The explicit array matters with a single message: nlohmann's braces around one element may
    // be read as a copy of that element instead of a list holding it.
    sim.send(json::array({server_msg({{"real_time_market_data",
                                       {{{"contract_id", 5},
                                         {"quotes", {{{"type", 3}, {"scaled_price", "100"}, {"volume", {{"significand", "1"}}}}}}}}}})}));
    // Recorded events are not cleared, so the three earlier ticks count towards the four.
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("mktdata-dom.price.evt").size() == 4; }, 10s));
    EXPECT_EQ(last_event("mktdata-dom.price.evt").at("incremental_price_id"), 1);
}

TEST_F(CqgMarketData, PricesKeepFlowingWhileAResolutionWaits) {
    // A candidate the script does not list is refused, so corn still needs its second round. The
    // silent one gets no answer at all, which keeps the S&P's resolution waiting.
    sim.script({{"candidates", {{"CBOTZC2507", metadata(5, "ZCEN25")}, {"CMEES202512", {{"silent", true}}}}}});
    ASSERT_TRUE(prices("sub", "window:main", {corn}).at("ok").get<bool>());
    // The request blocks until its reply, so it runs on a thread of its own. The future from
    // std::async joins that thread when destroyed, so the captured references stay valid even if a
    // check below leaves the test early.
    auto pending = std::async(std::launch::async, [&] { return prices("sub", "window:main", {spoo}); });
    // Filled with the pending request, whose id is needed to answer it by hand; null means that it
    // has not been seen yet.
    json waiting;
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            auto rounds = sent("information_requests");
            for (const auto& round : rounds)
                for (const auto& request : round)
                    if (request.contains("symbol_resolution_request") &&
                        request.at("symbol_resolution_request").at("symbol") == "CMEES202512")
                        waiting = request;
            return !waiting.is_null();
        },
        10s));
    sim.send(json::array(
        {server_msg({{"real_time_market_data", {{{"contract_id", 5}, {"quotes", {{{"type", 0}, {"scaled_price", "20000"}}}}}}}})}));
    // This has to be seen before the answer is sent. Checked afterwards, it would also pass if the
    // worker held prices back until the resolution ended.
    event_where("mktdata.price.evt", [](const json& e) { return e.at("last_price") == 200.0; });
    // Only now does the answer come; a late answer of another request matches nothing.
    sim.send(json::array({server_msg({{"information_reports",
                                       {{{"id", waiting.at("id").get<int>() + 1000}, {"symbol_resolution_report", metadata(4, "X")}},
                                        {{"id", waiting.at("id")}, {"symbol_resolution_report", metadata(9, "EPZ25")}}}}})}));
    auto ack = pending.get();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    // Contract 9 shows that the right report was used: the one with the foreign id came first and
    // carried contract 4. Corn is already subscribed and is not in the frame.
    EXPECT_EQ(subscriptions().back(), json({level(9, 3)}));
}

TEST_F(CqgMarketData, RefusesBadSymbolsAndTakesBackAFailedSubscriptionSoItsRetryReachesCqg) {
    // The second symbol has separators but nothing except blanks between them. It sinks the whole
    // request, including the valid corn, before any candidate is sent.
    auto none = prices("sub", "window:main", {corn, "  \\ \\"});
    EXPECT_EQ(none.at("error").at("errorKey"), "MD2104.noCandidates");
    // The error quotes the symbol exactly as it was given, blanks included.
    EXPECT_EQ(none.at("error").at("errorMsg"), "CQG symbol resolution has no candidates for '  \\ \\'");
    EXPECT_EQ(sent("information_requests").size(), 1u) << "nothing sent but the accounts request";

    // Every candidate refused: the last one's error, after one round per candidate.
    sim.script({{"candidates", json::object()}});
    auto refused = prices("sub", "window:main", {spoo, corn});
    ASSERT_FALSE(refused.at("ok").get<bool>());
    EXPECT_EQ(refused.at("error").at("errorKey"), "MD2104.requestFailed");
    EXPECT_EQ(refused.at("error").at("errorMsg"), "CQG symbol resolution failed for 'CBOT\\ZC\\202507'");
    // The accounts request and six rounds make seven. Both symbols share the rounds, so the S&P's
    // candidates add no frames of their own.
    EXPECT_EQ(sent("information_requests").size(), 7u) << "six rounds: corn has six candidates";
    EXPECT_TRUE(subscriptions().empty());

    // The retry really subscribes: the failed request changed no count for good.
    sim.script({{"candidates", {{"CBOTZC2507", metadata(5, "ZCEN25")}, {"CMEES202512", metadata(9, "EPZ25")}}}});
    // Had the failed request left its holds behind, this one would look like a repeated claim and
    // send no frame, as the second price holder did in the first test.
    ASSERT_TRUE(prices("sub", "window:main", {spoo, corn}).at("ok").get<bool>());
    EXPECT_EQ(subscriptions(), std::vector<json>{json({level(5, 3), level(9, 3)})});

    // A round without any frame fails the whole batch.
    sim.script({{"candidates", {{"CL202601", {{"silent", true}}}}}});
    auto silent = depth("sub", "window:ladder", {"NYMEX\\CL\\202601"});
    // Silence has a different error from a refusal, and its message names no symbol because it
    // concerns the whole batch.
    EXPECT_EQ(silent.at("error").at("errorKey"), "MD2105.batchTimedOut");
    EXPECT_EQ(silent.at("error").at("errorMsg"), "CQG symbol resolution batch timed out");
    stop_and_check_log();
}

TEST_F(CqgMarketData, ANewSignInSubscribesTheHeldSymbolsAgain) {
    ASSERT_TRUE(prices("sub", "window:main", {corn, spoo}).at("ok").get<bool>());
    ASSERT_TRUE(depth("sub", "window:ladder", {spoo}).at("ok").get<bool>());
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // The sign-in can be acknowledged before the held symbols are subscribed again, so the frames
    // are waited for.
    ASSERT_TRUE(vk_test::eventually([&] { return subscriptions(1).size() == 2; }, 10s));
    // The S&P is held for both kinds and appears twice, first at level 3 and then at 4; the later
    // frame leaves it at depth level.
    EXPECT_EQ(subscriptions(1), (std::vector<json>{json({level(5, 3), level(9, 3)}), json({level(9, 4)})}))
        << "prices, then depth, each in one frame";
    EXPECT_EQ(sent("trade_subscriptions", 1).size(), 1u);

    // A symbol that no longer resolves costs only itself.
    sim.script({{"candidates", {{"CMEES202512", metadata(9, "EPZ25")}}}});
    // The new script replaces the candidates as a whole, so corn is now refused throughout. That
    // this matters shows that resolved contracts do not outlive their session; otherwise corn
    // would be subscribed again as contract 5.
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    ASSERT_TRUE(vk_test::eventually([&] { return subscriptions(2).size() == 2; }, 20s));
    EXPECT_EQ(subscriptions(2), (std::vector<json>{json({level(9, 3)}), json({level(9, 4)})}));
    // The sign-in itself succeeds, so the log is where the loss of corn can be seen.
    EXPECT_NE(stop_and_check_log().find("CQG market-data resubscription failed"), std::string::npos);
}

}  // namespace
