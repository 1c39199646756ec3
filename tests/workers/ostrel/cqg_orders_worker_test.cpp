// CQG orders and fills end to end: the real worker on a real nats-server, the simulated
// CQG WebAPI server answering order requests with CQG's order statuses. Statuses reach
// NATS as `Order` records in order, fills once each, orders of contracts the session does
// not know under "CQG\<id>" and again under their canonical key once CQG's metadata
// names it; amends and cancels go out with the route CQG reported, and every refusal is
// answered before anything is sent.

#include "tests/workers/ostrel/cqg_worker_fixture.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Drives the worker through NATS and judges it from two sides: the order requests the simulator
// decoded, and the order and fill events recorded on the way back. A test scripts the simulator,
// sets the endpoint and then signs in, in that order, because the endpoint is needed for the login
// and the scripted snapshot has to be in place when the session starts. Actions follow once the
// first orders have been published, since amends and cancels need the route that came with an
// order status. The recorded events pile up over a test, so counts and indexes refer to everything
// published since its start.
class CqgOrders : public vk_test::CqgWorker {
public:
    // The Orders / fills published so far.
    std::vector<json> orders() { return parsed(events.of("trade.order.evt")); }
    std::vector<json> fills() { return parsed(events.of("trade.fill.evt")); }

    // Waits for `count` orders; they are returned.
    std::vector<json> await_orders(std::size_t count) {
        // The count is a total, not a number of new records: a test that has seen three orders and
        // expects two more passes 5. The size printed on failure tells how far the worker got
        // before the ten seconds ran out.
        EXPECT_TRUE(vk_test::eventually([&] { return orders().size() >= count; }, 10s)) << orders().size();
        return orders();
    }

    // The order requests the simulator received, in order.
    std::vector<json> order_requests() {
        std::vector<json> requests;
        // One client message may carry several order requests, so the lists are flattened into
        // one. Messages of another kind, such as the logon, have no such member and add nothing
        // through the empty default.
        for (const auto& message : client_msgs(sim))
            for (const auto& request : message.value("order_requests", json::array())) requests.push_back(request);
        return requests;
    }

    json order_action(const std::string& kind, const json& action) {
        // The action kind travels beside its payload rather than inside it; what comes back is the
        // acknowledgement's payload, already taken out of its envelope.
        return request("outright-order.ops.req", {{"action", {{"action_type", kind}, {"payload", action}}}});
    }

    static std::vector<json> parsed(const std::vector<std::string>& texts) {
        std::vector<json> out;
        // Texts that are not JSON make the parser throw, which fails the test instead of dropping
        // a record and shifting the indexes after it.
        for (const auto& text : texts) out.push_back(json::parse(text));
        return out;
    }
};

// A working order of account 11 ("SIM-ACC-1") on CQG contract `contract_id`.
json working_status(const std::string& chain, std::uint32_t contract_id, const json& extra = json::object()) {
    // The ids derive from the chain: "C1" gives order O-C1, execution X-C1 and client id
    // trader|C1. The timestamp 1767225600 is 2026-01-01T00:00:00Z. The price is a scaled integer,
    // so its meaning depends on the contract: 42550 with a scale of 0.01 is 425.5.
    json status{{"order_id", "O-" + chain},
                {"chain_order_id", chain},
                {"exec_order_id", "X-" + chain},
                {"status", 3},
                {"account_id", 11},
                {"entered_by_user", "sim-user"},
                {"status_utc_timestamp", {{"seconds", "1767225600"}}},
                {"order",
                 {{"account_id", 11},
                  {"contract_id", contract_id},
                  {"cl_order_id", "trader|" + chain},
                  {"order_type", 2},
                  {"duration", 1},
                  {"side", 1},
                  {"scaled_limit_price", "42550"},
                  {"qty", {{"significand", "3"}}}}}};
    // The merge works on top-level members and replaces them whole. Adding transactions or
    // metadata leaves the rest alone, but an "order" in extra would replace the complete order
    // above, not patch it.
    status.update(extra);
    return status;
}

json fill_transaction(const std::string& match_id, std::uint32_t contract_id) {
    // The match id is what the worker publishes as fill_id, so two transactions built with the
    // same match_id stand for the same fill. The price is given as the real 425.5, unlike the
    // order's scaled integer.
    return {{"status", 11},
            {"trans_id", 1},
            {"trades",
             {{{"trade_id", "T-" + match_id},
               {"contract_id", contract_id},
               {"side", 1},
               {"price_correct", 425.5},
               {"qty", {{"significand", "1"}}},
               {"trade_match_id", match_id},
               {"trade_date", "20260105"}}}}};
}

TEST_F(CqgOrders, PublishesTheSnapshotUnderPlaceholdersAndAsksForTheUnknownContracts) {
    // Contract 71 is unknown and described by nothing but CQG's answer to a metadata
    // request; contract 72 is described by its status's own metadata.
    const json described{{{"contract_id", 72}, {"contract_symbol", "F.US.ZCEH26"}, {"instrument_group_name", "CBOT"},
                          {"correct_price_scale", 0.01}, {"tick_size", 0.25}}};
    // Two orders in one snapshot let the test compare both ways of naming a contract side by side;
    // their order here is the order expected on NATS.
    sim.script({{"order_snapshot",
                 {working_status("C1", 71, {{"transaction_statuses", {fill_transaction("M1", 71)}}}),
                  working_status("C2", 72, {{"contract_metadata", described}})}}});
    set_endpoint(sim);
    ASSERT_TRUE(log_in().at("ok").get<bool>());

    auto published = await_orders(2);
    // With no metadata at hand the bare contract number serves as the name, under the exchange
    // "CQG" and without a date, so the order can go out at once instead of waiting for the answer.
    EXPECT_EQ(published[0].at("contract_id"), "CQG\\71");
    EXPECT_EQ(published[0].at("exchange_name"), "CQG");
    EXPECT_EQ(published[0].at("contract_name"), "71");
    EXPECT_FALSE(published[0].contains("contract_date"));
    EXPECT_EQ(published[0].at("client_order_id"), "trader|C1");
    EXPECT_EQ(published[0].at("status"), "working");
    EXPECT_EQ(published[0].at("trader_account"), "SIM-ACC-1");
    EXPECT_EQ(published[0].at("price"), 42550) << "no scale known: 1.0";
    EXPECT_EQ(published[0].at("exchange_update_time"), "2026-01-01T00:00:00Z");
    // The symbol F.US.ZCEH26 loses its F.US. prefix, leaving product ZCE, month letter H for March
    // and year 26, hence 202603. The exchange part comes from the instrument group name. The same
    // 42550 as above now reads 425.5, because the scale 0.01 is known.
    EXPECT_EQ(published[1].at("contract_id"), "CBOT\\ZCE\\202603") << "keyed from its own metadata";
    EXPECT_EQ(published[1].at("price1"), "425.5");

    // The unknown contract's metadata is asked for (the described one's is not).
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            for (const auto& message : client_msgs(sim)) {
                const auto requests = message.value("information_requests", json::array());
                // The accounts request is also a lone information request, so the member is
                // checked too. The first metadata request found decides the result: one for
                // contract 72 ahead of it, or both contracts in one message, would keep this false
                // until the wait runs out.
                if (requests.size() == 1 && requests[0].contains("contract_metadata_request"))
                    return requests[0].at("contract_metadata_request") == json({{"contract_id", 71}});
            }
            return false;
        },
        10s));
    // Fills arrive on a subject of their own, so having seen the orders does not show that the
    // fill has been recorded yet.
    ASSERT_TRUE(vk_test::eventually([&] { return fills().size() == 1; }, 10s));
    EXPECT_EQ(fills()[0].at("contract_id"), "CQG\\71");
    EXPECT_EQ(fills()[0].at("fill_id"), "M1");
    EXPECT_EQ(fills()[0].at("client_order_id"), "trader|C1");
    // The date arrives as 20260105 and is published with dashes.
    EXPECT_EQ(fills()[0].at("trade_date"), "2026-01-05");

    // CQG repeats the snapshot's fill: the order goes out again, the fill does not.
    sim.send({{{"server_msg",
                {{"order_statuses", {working_status("C1", 71, {{"transaction_statuses", {fill_transaction("M1", 71)}}})}}}}}});
    // Two orders came from the snapshot, so the third is the repeat. Waiting for it shows that the
    // repeated status has been handled; without the wait the fill count below could pass before
    // the worker had read the message.
    await_orders(3);
    EXPECT_EQ(fills().size(), 1u);
    // The worker has to be stopped first, because its output is collected when the process
    // finishes.
    auto log = stop_and_check_log();
    EXPECT_NE(log.find("CQG order mapped with placeholder contract id"), std::string::npos);
    EXPECT_NE(log.find("CQG trade-order snapshot progress"), std::string::npos);
    EXPECT_NE(log.find("CQG missing contract metadata requests sent"), std::string::npos);
}

TEST_F(CqgOrders, AmendsAndCancelsTheOrdersCqgReportedAndRefusesTheRest) {
    sim.script({{"order_snapshot", {working_status("C1", 71)}}});
    set_endpoint(sim);
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // The worker learns the order's route from this status, so an amend or cancel sent earlier
    // could be refused for want of a route.
    await_orders(1);

    struct Case {
        std::string kind;
        json action;
        std::string key;
    };
    // Each case is meant to fail on one point. The amend names a known order, so the account is
    // what stops it, and the add is filled in completely, so the contract is what is missing.
    const std::vector<Case> refusals{
        {"cancel", {{"client_order_id", "trader|unknown"}}, "OR2104.orderRouteUnavailable"},
        {"amend", {{"client_order_id", "trader|C1"}, {"trader_account", "SIM-ACC-2"}, {"price1", 425.75}},
         "OR2104.orderAccountMismatch"},
        {"add",
         {{"trader_account", "SIM-ACC-1"}, {"exchange_name", "CBOT"}, {"contract_name", "ZC"},
          {"contract_date", "202607"}, {"order_type", "limit"}, {"time_in_force", "day"}, {"order_side", "buy"},
          {"lots", 1}, {"price1", 1.5}, {"open_close", "open"}, {"hedge_flag", "speculate"},
          {"client_order_id", "trader|9"}, {"is_fixed_price", false}},
         "OR2104.contractNotResolved"},
    };
    for (const auto& c : refusals) {
        auto ack = order_action(c.kind, c.action);
        EXPECT_FALSE(ack.at("ok").get<bool>()) << c.kind;
        EXPECT_EQ(ack.at("error").value("errorKey", ""), c.key) << ack;
        // The three refusals share one code; the key checked above is what tells them apart.
        EXPECT_EQ(ack.at("error").at("errorCode"), "OR2104");
    }
    // Checked after the three refusals and before the first valid action, while the list must
    // still be empty.
    EXPECT_TRUE(order_requests().empty()) << "nothing sent for a refusal";

    // The order stands at 3 lots, so a published 2 can come only from this amend.
    auto amended = order_action("amend", {{"client_order_id", "trader|C1"}, {"trader_account", "SIM-ACC-1"},
                                          {"lots", 2}, {"price1", 426}});
    ASSERT_TRUE(amended.at("ok").get<bool>()) << amended;
    // Three in total: the snapshot's order at index 0, then the pending amend and the amended
    // order.
    auto after_amend = await_orders(3);
    EXPECT_EQ(after_amend[1].at("status"), "amend_pending");
    EXPECT_EQ(after_amend[2].at("status"), "working");
    EXPECT_EQ(after_amend[2].at("client_order_id"), "trader|C1") << "the stable id across amends";
    EXPECT_EQ(after_amend[2].at("lots"), 2);

    auto cancelled = order_action("cancel", {{"client_order_id", "trader|C1"}});
    ASSERT_TRUE(cancelled.at("ok").get<bool>()) << cancelled;
    // Five in total, counting the three seen before; the last one carries the final state.
    auto after_cancel = await_orders(5);
    EXPECT_EQ(after_cancel[4].at("status"), "cancelled");
    EXPECT_EQ(after_cancel[4].at("client_order_id"), "trader|C1");

    auto requests = order_requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& modify = requests[0].at("modify_order");
    // The caller never gave this id. It was in the order status, which shows that the route comes
    // from what CQG reported.
    EXPECT_EQ(modify.at("order_id"), "O-C1");
    EXPECT_EQ(modify.at("orig_cl_order_id"), "trader|C1");
    EXPECT_EQ(modify.at("account_id"), 11);
    // The suffix is expected one below the request id: request 102 would carry
    // trader|C1:amend:101.
    const auto amend_suffix = std::to_string(requests[0].at("request_id").get<std::uint32_t>() - 1);
    EXPECT_EQ(modify.at("cl_order_id"), "trader|C1:amend:" + amend_suffix);
    EXPECT_EQ(modify.at("qty"), json({{"significand", "2"}, {"exponent", 0}}));
    // The record keeps two ids: the caller's stable one and the one the order now has at CQG. The
    // cancel below must name the second.
    EXPECT_EQ(after_amend[2].at("prev_client_order_id"), modify.at("cl_order_id"));
    const auto& cancel = requests[1].at("cancel_order");
    EXPECT_EQ(cancel.at("orig_cl_order_id"), modify.at("cl_order_id")) << "the id the order carries now";
    // Here the suffix lies one above the request id, the reverse of the amend: request 103 would
    // carry trader|C1:cancel:104.
    const auto cancel_suffix = std::to_string(requests[1].at("request_id").get<std::uint32_t>() + 1);
    EXPECT_EQ(cancel.at("cl_order_id"), "trader|C1:cancel:" + cancel_suffix);
}

TEST_F(CqgOrders, AnAddGoesOutAsAskedAndAKnownExchangeCompletesAnUnknownContract) {
    // No instrument group name here, so this metadata does not itself name the exchange. The scale
    // of 0.25 drives the price conversions below.
    const json zc{{"contract_id", 5}, {"contract_symbol", "ZCN25"}, {"correct_price_scale", 0.25}, {"tick_size", 0.25}};
    sim.script({{"candidates", {{"CBOTZC202507", {{"contract_metadata", zc}}}}},
                {"order_fill", {{"price_correct", 100.25}, {"trade_match_id", "M9"}}},
                {"contract_metadata", {{"71", {{"contract_id", 71}, {"contract_symbol", "F.US.ZCZ25"}}}}}});
    set_endpoint(sim);
    ASSERT_TRUE(log_in().at("ok").get<bool>());
    // Subscribing first makes the contract known to the session. The test above sends a similar
    // add without this step and is refused with contractNotResolved.
    auto subscribed = request("mktdata.subscribe.req", {{"service", "md"}, {"action", "sub"},
                                                         {"source_id", "window:main"}, {"symbols", {"CBOT\\ZC\\202507"}}});
    ASSERT_TRUE(subscribed.at("ok").get<bool>()) << subscribed;

    auto added = order_action("add", {{"trader_account", "SIM-ACC-1"}, {"exchange_name", "CBOT"}, {"contract_name", "ZC"},
                                      {"contract_date", "202507"}, {"order_type", "limit"}, {"time_in_force", "gtc"},
                                      {"order_side", "buy"}, {"lots", 2}, {"price1", 100.125}, {"open_close", "open"},
                                      {"hedge_flag", "speculate"}, {"client_order_id", "trader|1"},
                                      {"is_fixed_price", false}, {"remarks", "hello"}});
    ASSERT_TRUE(added.at("ok").get<bool>()) << added;
    auto requests = order_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The asked price 100.125 divided by the scale 0.25 is 400.5, which goes out rounded up as
    // 401. The timestamp varies from run to run, so it is copied from the request itself; at()
    // still throws if it is missing. The remarks travel as a user attribute named "comment".
    EXPECT_EQ(requests[0].at("new_order"),
              json({{"order",
                     {{"account_id", 11}, {"contract_id", 5}, {"cl_order_id", "trader|1"}, {"order_type", 2},
                      {"duration", 2}, {"side", 1}, {"scaled_limit_price", "401"},
                      {"user_attributes", {{{"name", "comment"}, {"value", "hello"}}}},
                      {"when_utc_timestamp", requests[0].at("new_order").at("order").at("when_utc_timestamp")},
                      {"open_close_instruction", 1}, {"speculation_type", 1},
                      {"qty", {{"significand", "2"}, {"exponent", 0}}}}},
                    {"suspend", false}}));

    auto published = await_orders(3);
    EXPECT_EQ(published[0].at("status"), "sent");
    EXPECT_EQ(published[1].at("status"), "working");
    EXPECT_EQ(published[1].at("contract_id"), "CBOT\\ZC\\202507");
    EXPECT_EQ(published[1].at("price1"), "100.25") << "401 x 0.25";
    ASSERT_TRUE(vk_test::eventually([&] { return fills().size() == 1; }, 10s));
    EXPECT_EQ(fills()[0].at("contract_id"), "CBOT\\ZC\\202507");
    EXPECT_EQ(fills()[0].at("fill_id"), "M9");
    // The script gives the fill a price and a match id but no quantity; the 2 matches the lots of
    // the add.
    EXPECT_EQ(fills()[0].at("qty"), 2);

    // A status of an unknown contract: its metadata names ZC, whose exchange the session now knows.
    sim.send({{{"server_msg",
                {{"order_statuses", {working_status("C1", 71, {{"transaction_statuses", {fill_transaction("M1", 71)}}})}}}}}});
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            // One copy of the list serves both checks, and the size is tested first so that index
            // 2 exists. The symbol F.US.ZCZ25 reads as product ZC, Z for December and year 25, and
            // the exchange CBOT was learned with the subscribed ZC contract.
            auto all = fills();
            return all.size() == 3 && all[2].at("contract_id") == "CBOT\\ZC\\202512";
        },
        10s))
        << json(fills()).dump();
    EXPECT_EQ(fills()[1].at("contract_id"), "CQG\\71");
    // The same fill id goes out twice, first under the placeholder and then under the canonical
    // key, so a reader of the fills must expect M1 again when the contract gets its name.
    EXPECT_EQ(fills()[2].at("fill_id"), "M1");
    EXPECT_TRUE(std::ranges::any_of(orders(), [](const json& o) { return o.at("contract_id") == "CBOT\\ZC\\202512"; }));
}

}  // namespace
