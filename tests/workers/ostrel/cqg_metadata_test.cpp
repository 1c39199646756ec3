// The product and contract loads end to end: the real CQG worker, a real nats-server and
// the simulated CQG WebAPI server scripted with a symbol tree. The requests down the tree,
// the batch events on the product subject, the replies, the route cache that makes a
// second contract load one request, every failure of a load, and the session served while
// a load waits.

#include <algorithm>

#include "tests/workers/ostrel/cqg_worker_fixture.hpp"

namespace {

using nlohmann::json;
using vk_test::CqgWorker;
using namespace std::chrono_literals;

// The product metadata is what makes a symbol a product; one without it is left out of a load.
json product_symbol(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"has_child_symbols", true}, {"product_metadata", {{"id", "pm-" + id}}}};
}

// `count` products named <prefix>000... under `category`.
json products(const std::string& prefix, int count) {
    json symbols = json::array();
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Padding the number to three digits makes byte order equal to number order, on which the
        // first and last keys checked below depend. One letter and three digits fit the buffer
        // easily.
        std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
        symbols.push_back(product_symbol(std::string("sym-") + name, name));
    }
    return symbols;
}

// Exchange categories and others; ALPHA holds 250 products (one of them a repeat of the
// first, and two symbols that are no product), " Zeta " (id " cat-z ") holds 200.
json symbol_tree() {
    auto alpha = products("A", 249);
    // Trimmed, this name gives the same key as the first product, so 250 symbols make 249 distinct
    // products.
    alpha.push_back(product_symbol("sym-again", " A000 "));
    alpha.push_back({{"id", "no-metadata"}, {"name", "X1"}});
    // Has metadata but a name that is blank once trimmed, so it is dropped for a different reason
    // than the symbol before it.
    alpha.push_back(product_symbol("blank", "  "));
    return {{"categories",
             {{{"id", "cat-a"}, {"name", "ALPHA"}, {"can_filter", true}, {"exchange_id", 1}},
              {{"id", "cat-b"}, {"name", "BETA"}, {"can_filter", true}},
              {{"id", "cat-c"}, {"name", "GAMMA"}, {"can_filter", true}, {"exchange_id", 0}},
              {{"id", "cat-d"}, {"name", "DELTA"}, {"can_filter", false}, {"exchange_id", 4}},
              {{"id", "cat-e"}, {"name", "EPSILON"}, {"exchange_id", 5}, {"deleted", true}},
              {{"id", " cat-z "}, {"name", " Zeta "}, {"exchange_id", 6}}}},
            {"symbols", {{"cat-a", alpha}, {"cat-z", products("Z", 200)}}},
            {"children", json::object()}};
}

// Script keys keep their values until they are written again, so a test that changed one of these
// has to put it back. The symbol tree is not among them and stays as SetUp set it.
const json metadata_defaults{{"metadata_report_size", 0}, {"metadata_before", json::array()},
                             {"metadata_answers", json::object()}};

class CqgMetadata : public CqgWorker {
public:
    void SetUp() override {
        // The short wait keeps the cases without an answer quick, since each of them has to run
        // into the timeout.
        start_worker({{"VOZIRA_CQG_METADATA_WAIT_MS", "1500"}});
        sim.script({{"symbol_tree", symbol_tree()}});
        set_endpoint(sim);
        log_in_ok();
    }

    void log_in_ok() {
        // A failed fatal check leaves just this helper. In SetUp that still keeps the test body
        // from running, but a test that calls the helper itself goes on after the failure.
        auto ack = log_in();
        ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    }

    // A list request whose query is `query` (a text, or null for none).
    json list_request(const std::string& kind, const json& query) {
        // The query travels as a text that itself holds JSON, which is why the callers dump their
        // lists before passing them on.
        return request("metadata." + kind + ".req", {{"data_type", "x"}, {"query", query}, {"token", ""}});
    }
    json product_list(const json& roots = nullptr) {
        // Null roots ask for everything. An empty array would be sent as the text [], which is a
        // different query.
        return list_request("product-list", roots.is_null() ? json() : json(roots.dump()));
    }
    json contract_list(const json& codes) { return list_request("contract-list", codes.dump()); }

    // The information requests the simulator decoded since the last call, in order.
    std::vector<json> information_requests() {
        std::vector<json> found;
        // The accounts request belongs to the sign-in and is left out, so the counts cover the
        // loads alone.
        for (const auto& message : client_msgs(sim))
            for (const auto& request : message.value("information_requests", json::array()))
                if (!request.contains("accounts_request")) found.push_back(request);
        // Clearing makes the next call start afresh, and some callers use it for that alone.
        // Reading and clearing are two steps, so call this when no load is running, or a request
        // recorded in between would be lost.
        sim.control("POST", "/received/clear", json::object());
        return found;
    }

    // The product batch events published since the last call: (count, complete) each.
    std::vector<std::pair<std::size_t, bool>> batches() {
        std::vector<std::pair<std::size_t, bool>> found;
        auto all = events.of("metadata.product.evt");
        // Events are never removed from the record, so reading resumes where the last call
        // stopped.
        for (auto i = batches_seen_; i < all.size(); ++i) {
            auto event = json::parse(all[i]);
            found.emplace_back(event.at("products").size(), event.at("is_complete").get<bool>());
        }
        batches_seen_ = all.size();
        return found;
    }
    // Waits for the batch events of one load to end with its complete one.
    std::vector<std::pair<std::size_t, bool>> load_batches() {
        EXPECT_TRUE(vk_test::eventually(
            [&] {
                auto all = events.of("metadata.product.evt");
                // The size check comes first for two reasons: it keeps the complete event of an
                // earlier load from ending the wait at once, and it keeps `back` away from an
                // empty list.
                return all.size() > batches_seen_ && json::parse(all.back()).at("is_complete").get<bool>();
            },
            10s));
        return batches();
    }

    // The index of the first batch event not yet read; `batches` alone moves it forward.
    std::size_t batches_seen_ = 0;
};

// Joins the names into the same form that a contract request uses for its product codes.
std::vector<std::string> keys_of(const json& products) {
    std::vector<std::string> keys;
    for (const auto& p : products)
        keys.push_back(p.at("exchange_name").get<std::string>() + "\\" + p.at("product_name").get<std::string>());
    return keys;
}

TEST_F(CqgMetadata, AProductLoadWalksTheExchangeCategoriesAndStreamsTheProductsInBatchesOfAHundred) {
    // Drops whatever was recorded before, so that the count below belongs to this load.
    information_requests();
    sim.script({{"metadata_report_size", 70}});  // every list split into reports of 70, the last complete
    auto all = product_list();
    ASSERT_TRUE(all.at("ok").get<bool>()) << all;
    auto requests = information_requests();
    // One request for the categories and one for each of the two that count as exchanges.
    ASSERT_EQ(requests.size(), 3u) << json(requests);
    EXPECT_EQ(requests[0].at("symbol_category_list_request"), json({{"depth", 3}}));
    EXPECT_EQ(requests[1].at("symbol_list_request"), json({{"category_ids", {"cat-a"}}, {"depth", 1}}));
    EXPECT_EQ(requests[2].at("symbol_list_request"), json({{"category_ids", {"cat-z"}}, {"depth", 1}}))
        << "no exchange id, an id of 0, no filtering and deleted categories are no exchanges; a missing "
           "can_filter is not false; ids trimmed";
    // The product requests of one load take consecutive ids, in the order of the categories.
    EXPECT_EQ(requests[1].at("id").get<int>() + 1, requests[2].at("id").get<int>());

    const auto& reply = all.at("data");
    auto keys = keys_of(reply);
    // The tree yields 249 distinct products for ALPHA and 200 for Zeta, 449 together.
    EXPECT_EQ(keys.size(), 449u) << "the repeat once, the symbols without metadata or name left out";
    EXPECT_TRUE(std::ranges::is_sorted(keys));
    EXPECT_EQ(keys.front(), "ALPHA\\A000");
    EXPECT_EQ(keys.back(), "Zeta\\Z199") << "names trimmed";
    // The scripted metadata holds nothing but an id, so this also fixes the values that a product
    // gets for members CQG leaves out, such as a gtc_enabled of true.
    EXPECT_EQ(reply.front(), json::parse(R"({"contract_multiplier":0.0,"exchange_name":"ALPHA","gtc_enabled":true,)"
                                         R"("option_type":null,"product_name":"A000","product_type":0,)"
                                         R"("tick_size":0.0,"underlying_product_name":""})"));
    // The batches add up to 450, one more than the reply. The repeated A000 falls into the third
    // batch, far from the first one, and a batch is deduplicated only within itself, so a reader
    // of the events must expect repeats.
    EXPECT_EQ(load_batches(), (std::vector<std::pair<std::size_t, bool>>{
                                  {100, false}, {100, false}, {100, false}, {100, false}, {50, true}}));

    sim.script(metadata_defaults);
    // The blank root beside alpha is ignored; it does not widen the load to everything.
    EXPECT_EQ(product_list(json{"  alpha ", ""}).at("data").size(), 249u);
    EXPECT_EQ(load_batches(), (std::vector<std::pair<std::size_t, bool>>{{100, false}, {100, false}, {50, true}}))
        << "a root matches trimmed and case-blind; the last batch deduplicated within itself";
    // The categories are asked for again, so each product load sends that request and one more per
    // matching exchange.
    EXPECT_EQ(information_requests().size(), 2u);

    EXPECT_EQ(product_list(json{"ZETA"}).at("data").size(), 200u);
    // Two hundred products fill exactly two batches, which go out as soon as they are full. The
    // end is then marked by a complete event without products, so an empty batch is a normal
    // ending.
    EXPECT_EQ(load_batches(), (std::vector<std::pair<std::size_t, bool>>{{100, false}, {100, false}, {0, true}}));
    information_requests();

    // BETA exists but has no exchange id, so it is no more use as a root than an unknown name. The
    // load still succeeds and still publishes its complete event.
    auto none = product_list(json{"BETA", "nowhere"});
    EXPECT_EQ(none.at("data"), json::array());
    EXPECT_EQ(load_batches(), (std::vector<std::pair<std::size_t, bool>>{{0, true}}));
    EXPECT_EQ(information_requests().size(), 1u) << "only the category request";

    // The text is valid JSON, but its element is a number and not a root name. The load is refused
    // instead of running unfiltered.
    auto bad_query = list_request("product-list", "[1]");
    EXPECT_EQ(bad_query.at("error").at("errorKey"), "MD2110.invalidRootQuery");
    stop_and_check_log();
}

json leaf(const std::string& id, const std::string& name, const std::string& description, json metadata = nullptr) {
    json symbol{{"id", id}, {"name", name}, {"description", description}, {"has_child_symbols", false}};
    // A null argument means no metadata at all; the member is then absent, not null.
    if (!metadata.is_null()) symbol["contract_metadata"] = std::move(metadata);
    return symbol;
}

// Works on a copy and overwrites a value already there, as with has_child_symbols, which `leaf`
// sets to false.
json flagged(json symbol, const char* flag) {
    symbol[flag] = true;
    return symbol;
}

json symbol_report(const json& symbols, bool complete = true) {
    // The text $id stands in the script for the id of the request being answered, which is not
    // known when the script is written. An incomplete report tells the worker to wait for another
    // of the same id.
    return {{"server_msg", {{"information_reports", {{{"id", "$id"}, {"is_report_complete", complete},
                                                     {"symbol_list_report", {{"symbols", symbols}}}}}}}}};
}

// A01's way down: a root found trimmed and case-blind among symbols that are not it, a
// security named like the product, and leaves whose texts cover the month rules.
const json a01_answers{
    {"category:cat-a",
     {symbol_report({{{"id", "not-product"}, {"name", "A001"}},
                     product_symbol("near", "A001X"),
                     product_symbol("root-a001", " a001 "),
                     product_symbol("later", "A001")})}},
    {"parent:root-a001",
     {symbol_report({{{"id", "sec-opt"}, {"name", "Options"}, {"has_child_symbols", true}}}, false),
      symbol_report({{{"id", "sec-a001"}, {"name", "A-001 Futures"}, {"has_child_symbols", true}},
                     {{"id", "sec-later"}, {"name", "A001"}}})}},
    {"parent:sec-a001",
     {symbol_report({
          leaf("l1", "A001 Crude Jun 2025", "Crude 2510"),
          leaf("l2", "x", "y", {{"contract_symbol", "F.A001.202507"}, {"title", "A001 Jul25"}, {"tick_size", 0.5}}),
          leaf("l3", "n", "d", {{"contract_symbol", "2025"}, {"title", "Aug 2025"}, {"tick_size", 0.25}}),
          leaf("l4", "ESU25", "first of September"),
          leaf("l5", "Sep 2025 again", "second of September"),
          leaf("l6", "2506", "four digits"),
          flagged(leaf("gone", "ESZ25", "deleted"), "deleted"),
          flagged(leaf("parent", "ESH26", "parent"), "has_child_symbols"),
          leaf("spread", "Spread", "no month"),
      })}},
};

TEST_F(CqgMetadata, AContractLoadWalksDownTheTreeOnceAndThenAsksOnlyForTheLeaves) {
    // The product load comes first because it records which category each product code belongs to.
    // Without that a contract load has nowhere to start and leaves the code out.
    ASSERT_TRUE(product_list().at("ok").get<bool>());
    information_requests();
    sim.script({{"metadata_answers", a01_answers}});
    // Codes are matched exactly, so the variants in case, blanks or parts are unknown. A001 and
    // A002 are the two known ones, and A002 is there to fail one step later, at its root.
    const json requested{"ALPHA\\A001", "alpha\\A001", " ALPHA\\A001", "ALPHA", "ALPHA\\A002\\x", "ALPHA\\A002"};
    auto first = contract_list(requested);
    ASSERT_TRUE(first.at("ok").get<bool>()) << first;
    // Nine leaves give five contracts, sorted by month. The first leaf's name does not read as a
    // month, so 2510 from its description is used; the third falls from its contract symbol to its
    // title. Two leaves share September and the first is kept. The deleted leaf, the one with
    // children and the one without a month drop out.
    const json contracts = json::parse(R"([
        {"contract_date":"202506","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":"2506","tick_size":0.0},
        {"contract_date":"202507","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":"A001 Jul25","tick_size":0.5},
        {"contract_date":"202508","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":"Aug 2025","tick_size":0.25},
        {"contract_date":"202509","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":"ESU25","tick_size":0.0},
        {"contract_date":"202510","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":"A001 Crude Jun 2025","tick_size":0.0}])");
    EXPECT_EQ(first.at("data"), json({{"contracts_by_product", {{"ALPHA\\A001", contracts}}}}))
        << "codes the product load never formed left out; A002 has no root among A001's symbols";
    auto requests = information_requests();
    ASSERT_EQ(requests.size(), 4u) << json(requests);
    EXPECT_EQ(requests[0].at("symbol_list_request"), json({{"category_ids", {"cat-a"}}, {"depth", 1}}));
    // The root is the first symbol whose trimmed name equals the product whatever its case; A001X
    // does not qualify, and the exact A001 comes too late.
    EXPECT_EQ(requests[1].at("symbol_list_request"), json({{"depth", 1}, {"parent_symbol_id", "root-a001"}}));
    // The security arrives in the second report of a split answer. "A-001 Futures" matches by its
    // letters and digits and is taken ahead of the later, exactly named one.
    EXPECT_EQ(requests[2].at("symbol_list_request"), json({{"depth", 1}, {"parent_symbol_id", "sec-a001"}}));
    // The symbols of cat-a were fetched for A001 a moment ago, but each product asks for them
    // itself.
    EXPECT_EQ(requests[3].at("symbol_list_request"), json({{"category_ids", {"cat-a"}}, {"depth", 1}}))
        << "A002's product-root request";

    auto second = contract_list(json{"ALPHA\\A001"});
    EXPECT_EQ(second.at("data"), first.at("data"));
    requests = information_requests();
    // The first load stored the path down to the security, so the category and root steps are
    // skipped.
    ASSERT_EQ(requests.size(), 1u) << json(requests);
    EXPECT_EQ(requests[0].at("symbol_list_request").at("parent_symbol_id"), "sec-a001");

    EXPECT_EQ(contract_list(json::array()).at("data"), json({{"contracts_by_product", json::object()}}));
    // Unlike a product query, an unreadable contract query counts as an empty list and still
    // succeeds.
    EXPECT_EQ(list_request("contract-list", "not json").at("data"), json({{"contracts_by_product", json::object()}}));
    EXPECT_TRUE(information_requests().empty()) << "nothing asked for, nothing sent";
    // Codes that are left out cause no error in the reply, so the log is the one place that names
    // the reason.
    auto log = stop_and_check_log();
    EXPECT_NE(log.find("CQG contract request missing product-category mapping"), std::string::npos);
    EXPECT_NE(log.find("CQG contract request could not find product root"), std::string::npos);
}

// Pings of both kinds, prices and order statuses that come while a load waits are served
// or passed on, and the load goes on.
TEST_F(CqgMetadata, ALoadThatWaitsKeepsAnsweringPings) {
    // These frames go out ahead of each metadata answer. The first is a ping of the WebSocket
    // itself, the second one of CQG's own protocol, and each needs its own kind of pong.
    sim.script({{"metadata_before",
                 {{{"ping", "0a0b"}},
                  {{"server_msg", {{"ping", {{"token", "tk-load"}, {"ping_utc_time", "1700000000000"}}}}}},
                  {{"server_msg", {{"real_time_market_data", {{{"contract_id", 1}, {"is_snapshot", true}}}}}}},
                  {{"server_msg", {{"order_statuses", {{{"order_id", "o-1"}, {"status", 2}}}}}}}}}});
    auto all = product_list(json{"zeta"});
    EXPECT_EQ(all.at("data").size(), 200u) << all;
    std::vector<std::string> pongs;
    for (const auto& pong : sim.received("pong")) pongs.push_back(pong.at("payload_hex"));
    // A WebSocket pong has to carry the payload of its ping, so it is searched for by these bytes.
    EXPECT_NE(std::ranges::find(pongs, "0a0b"), pongs.end());
    std::size_t cqg_pongs = 0;
    for (const auto& message : client_msgs(sim))
        if (message.contains("pong") && message.at("pong").value("token", "") == "tk-load") ++cqg_pongs;
    // The load waits twice, for the categories and for Zeta's products, and the ping comes before
    // both answers.
    EXPECT_EQ(cqg_pongs, 2u) << "one per wait";
}

json failed_report(std::optional<std::string> text) {
    // A refusal is a report with the right id and a failing status. Its text is optional because
    // the worker passes on CQG's own words when there are any and otherwise uses a message of its
    // own.
    json report{{"id", "$id"}, {"status_code", 101}};
    if (text) report["text_message"] = *text;
    return json::array({{{"server_msg", {{"information_reports", {report}}}}}});
}

struct FailureCase {
    std::string name;
    // Maps a step of the load to the frames that answer it: the category list, the symbols of a
    // category or the children of a symbol.
    json answers;
    std::string code;
    std::string message;  // empty: not checked
    // Errors worded by CQG carry no key, while those worded by the worker do, so an absent key is
    // checked as strictly as a present one.
    std::string key;      // "-": none
};

TEST_F(CqgMetadata, EveryFailureEndsTheLoadWithItsOwnErrorAndNothingPartial) {
    // An empty list of frames means that the request is never answered and has to run into the
    // wait set in SetUp.
    const json silent = json::array();
    // A user message has no request id, yet it ends the load that is waiting and supplies the
    // error text.
    const json user_message = json::array({{{"server_msg", {{"user_messages", {{{"text", "maintenance at 5"}}}}}}}});
    const std::vector<FailureCase> product_cases{
        {"no answer", {{"categories", silent}}, "MD2113", "CQG metadata request timed out", "MD2113.requestTimedOut"},
        {"the right id without a list",
         {{"categories", json::array({{{"server_msg", {{"information_reports", {{{"id", "$id"}}}}}}}})}},
         "MD2113", "CQG metadata request timed out", "MD2113.requestTimedOut"},
        {"categories refused with a text", {{"categories", failed_report("no categories")}}, "MD2113", "no categories", "-"},
        {"categories refused", {{"categories", failed_report(std::nullopt)}}, "MD2113",
         "CQG category list request failed", "MD2113.categoryListRequestFailed"},
        {"products refused", {{"category:cat-a", failed_report(std::nullopt)}}, "MD2113",
         "CQG product list request failed for 'ALPHA'", "MD2113.productListRequestFailed"},
        {"a user message", {{"category:cat-a", user_message}}, "MD2113", "maintenance at 5", "-"},
        {"garbage", {{"categories", json::array({{{"raw_hex", "ffffffff"}}})}}, "AU0108", "", "AU0108"},
    };
    for (const auto& c : product_cases) {
        // The answers are replaced as a whole, so no case inherits the failure of the one before.
        // All cases run on the same sign-in, which shows that none of these failures ends the
        // session.
        sim.script({{"metadata_answers", c.answers}});
        auto ack = product_list(json{"alpha"});
        ASSERT_FALSE(ack.at("ok").get<bool>()) << c.name;
        EXPECT_EQ(ack.at("error").at("errorCode"), c.code) << c.name << ": " << ack;
        if (!c.message.empty()) {
            EXPECT_EQ(ack.at("error").at("errorMsg"), c.message) << c.name;
        }
        EXPECT_EQ(ack.at("error").value("errorKey", "-"), c.key) << c.name;
    }
    // None of the loads got as far as receiving products, so there is not even a partial batch.
    EXPECT_TRUE(events.of("metadata.product.evt").empty()) << "a failed load publishes no completion";

    // Removes the last scripted failure, so that the product load can record the codes which the
    // contract loads below need.
    sim.script(metadata_defaults);
    ASSERT_TRUE(product_list().at("ok").get<bool>());
    // A001 is answered in full and Zeta's category not at all. The reply must still be an error,
    // without the contracts already found. This case stays last: once A001's route is known, a
    // load no longer asks for cat-a, and the refusals scripted there would not be met.
    json a01_then_silence = a01_answers;
    a01_then_silence["category:cat-z"] = silent;
    const std::vector<FailureCase> contract_cases{
        {"a user message", {{"category:cat-a", user_message}}, "MD2114", "maintenance at 5", "-"},
        {"refused with a text", {{"category:cat-a", failed_report("no such product")}}, "MD2114", "no such product", "-"},
        {"refused", {{"category:cat-a", failed_report(std::nullopt)}}, "MD2114", "CQG contract list request failed",
         "MD2114.requestFailed"},
        {"a later product without an answer", a01_then_silence, "MD2113", "CQG metadata request timed out",
         "MD2113.requestTimedOut"},
    };
    for (const auto& c : contract_cases) {
        sim.script({{"metadata_answers", c.answers}});
        auto ack = contract_list(json{"ALPHA\\A001", "Zeta\\Z000"});
        ASSERT_FALSE(ack.at("ok").get<bool>()) << c.name;
        EXPECT_EQ(ack.at("error").at("errorCode"), c.code) << c.name << ": " << ack;
        EXPECT_EQ(ack.at("error").at("errorMsg"), c.message) << c.name;
        EXPECT_EQ(ack.at("error").value("errorKey", "-"), c.key) << c.name;
    }
    stop_and_check_log();
}

// A close read by a load fails it and ends the session as any close does.
TEST_F(CqgMetadata, AConnectionClosedDuringALoadFailsItAndEndsTheSession) {
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {vk_test::connected}));
    // The reason given in the close frame becomes the error message; a close without one gets the
    // worker's own text. The key is the same for both.
    const std::vector<std::pair<json, std::string>> closes{
        {json::array({{{"close", {{"code", 1001}, {"reason", "going down"}}}}}), "going down"},
        {json::array({{{"close", json::object()}}}), "CQG WebAPI closed during metadata request"},
    };
    for (const auto& [frames, message] : closes) {
        sim.script({{"metadata_answers", {{"categories", frames}}}});
        auto ack = product_list();
        EXPECT_EQ(ack.at("error").at("errorMsg"), message) << ack;
        EXPECT_EQ(ack.at("error").at("errorKey"), "MD2113.websocketClosed");
        // The failed load and the lost session are reported separately: one in the reply, the
        // other as a connection event.
        ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"failed","reason_code":"peer_closed"})"}));
        // A second load is refused at once for want of a session, which shows that the close took
        // effect beyond the load that read it.
        EXPECT_EQ(product_list().at("error").at("errorKey"), "MD2111.sessionNotConnected");
        // The next case needs a live session to close.
        log_in_ok();
    }
}

}  // namespace
