// The Zelk adapter's requests over NATS: the real worker, a real nats-server and the Zelk
// simulator, with what the simulator received checked byte for byte.

#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/handler.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"

#include "tests/support/eventually.hpp"
#include "tests/support/zelk_sim.hpp"
#include "tests/workers/ostrel/worker_fixture.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// Searches the whole output for a piece of text, so a negative check means that it appears
// nowhere.
bool has_line(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// A Zelk worker pointed at the simulator, with a certificate cache of its own.
class ZelkWorker : public vk_test::Worker {
protected:
    // The order matters: the worker must answer the ready request before it is given its
    // endpoints, and the tests rely on both steps. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        // The cache folder belongs to this one test, so pins stored by another test cannot
        // influence it.
        worker = start({"--ostrel", "zelk"}, {{"VOZIRA_ZELK_TLS_CERT_CACHE_DIR", cache.path().string()}});
        ASSERT_TRUE(ask(subject("sys.ready.req")));
        // Trade and market data both point at the one simulator, so its record holds the traffic
        // for both.
        json endpoints{{"trade", {{"ip", "127.0.0.1"}, {"port", sim.port()}}},
                       {"market_data", {{"ip", "127.0.0.1"}, {"port", sim.port()}}}};
        ASSERT_TRUE(ask(subject("config.endpoints.upd"), endpoints.dump()));
    }

    // Turns `auth.login.req` into `broker.zelk.default.auth.login.req`.
    static std::string subject(const std::string& rest) { return "broker.zelk.default." + rest; }

    // The acknowledgement of a request (the envelope's payload).
    json request(const std::string& rest, const json& body) {
        // This method returns a value, so it cannot use ASSERT. Without a reply it records a
        // failure and returns null, and a caller's `at` on that throws, which ends the test.
        auto reply = ask(subject(rest), body.dump());
        EXPECT_TRUE(reply) << rest;
        return reply ? json::parse(*reply).at("payload") : json();
    }

    std::string login_token() {
        // A login also makes the worker fetch the enum mappings, so tests that count requests
        // afterwards must filter by path or clear the simulator's record.
        auto ack = request("auth.login.req", {{"username", sim.username()}, {"password", sim.password()}, {"meta", json::object()}});
        EXPECT_TRUE(ack.at("ok").get<bool>()) << ack;
        return ack.at("data").at("token");
    }

    // The requests the simulator received on `path` since it last forgot them.
    std::vector<json> received(const std::string& path) const {
        // Requests keep the order of arrival, so element 0 is the oldest one on that path.
        std::vector<json> found;
        for (const auto& r : sim.rest_requests())
            if (r.at("path") == path) found.push_back(r);
        return found;
    }

    // Ends the worker and returns its whole output. No request is answered after this, so calls to
    // it belong at the end of a test.
    std::string stop() {
        worker->interrupt();
        return worker->finish(30s).out;
    }

    vk_test::TempFolder cache;
    vk_test::ZelkSim sim;
    // Members are destroyed in reverse order, so the worker's handle goes before the simulator and
    // the cache folder that it was started with.
    std::unique_ptr<vk_test::ChildProcess> worker;
};

// Follows one login from the NATS request to the back-end and back, then repeats it with a wrong
// password. The log is checked last, since it has to cover both attempts.
TEST_F(ZelkWorker, LoginPostsTheExactBodyFetchesTheMappingsAndAnswersTheToken) {
    auto ack = request("auth.login.req", {{"username", sim.username()}, {"password", sim.password()}, {"meta", {{"appEnv", " demo "}}}});
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    std::string token = ack.at("data").at("token");
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(ack.at("data").at("userDetails").at("trader_accs"), sim.announcement()["demo_user"]["trader_accounts"]);

    auto logins = received("/user/login");
    ASSERT_EQ(logins.size(), 1u);
    // The body is compared as text, not as parsed JSON, so the order of the keys and the absence
    // of blanks count too.
    EXPECT_EQ(logins[0].at("body").get<std::string>(),
              R"({"user_id":")" + sim.username() + R"(","password":")" + sim.password() +
                  R"(","login_version":"1.0.0","ip_address":"127.0.0.1","mac_address":"00:00:00:00:00:00",)"
                  R"("mobile_device_id":"desktop"})");
    auto mappings = received("/user/metadata/enum_mappings");
    ASSERT_EQ(mappings.size(), 1u);
    bool authorised = false;
    // Headers are recorded as pairs of name and value. The token handed to the client must be the
    // one used for the mappings request, behind the prefix `JWT `.
    for (const auto& header : mappings[0].at("headers"))
        authorised |= header[0] == "Authorization" && header[1] == "JWT " + token;
    EXPECT_TRUE(authorised) << mappings[0];

    // The back-end's refusal arrives as an ordinary answer with `ok` false and a key specific to
    // logins.
    auto refused = request("auth.login.req", {{"username", sim.username()}, {"password", "wrong"}, {"meta", json::object()}});
    EXPECT_FALSE(refused.at("ok").get<bool>());
    EXPECT_EQ(refused.at("error").at("errorCode"), "ZELK0001");
    EXPECT_EQ(refused.at("error").at("errorKey"), "ZELK0001.userLoginFailed");

    auto out = stop();
    EXPECT_TRUE(has_line(out, "received login request")) << out;
    // The request is logged with its password masked. The checks below cover the whole output, so
    // neither the password nor the token may slip into another line.
    EXPECT_TRUE(has_line(out, "password=********")) << out;
    EXPECT_FALSE(has_line(out, sim.password())) << out;
    EXPECT_FALSE(has_line(out, token)) << out;
}

TEST_F(ZelkWorker, LoginRefusalsBeforeAnyBackEndCall) {
    struct Case {
        json body;
        std::string code, key;
    };
    // The rows follow the order of the checks: the shape of the payload, then the metadata, then
    // the two names. A user name made of blanks counts as missing.
    const Case cases[] = {
        {json::object(), "AU0110", "AU0110.invalidLoginPayload"},
        {{{"username", "u"}, {"password", "p"}}, "AU0110", "AU0110.missingMetadata"},
        {{{"username", "   "}, {"password", "p"}, {"meta", json::object()}}, "US0001", "US0001.usernameRequired"},
        {{{"username", "u"}, {"password", ""}, {"meta", json::object()}}, "US0002", "US0002.passwordRequired"},
    };
    for (const auto& c : cases) {
        auto ack = request("auth.login.req", c.body);
        EXPECT_EQ(ack.at("error").at("errorCode"), c.code) << c.body;
        EXPECT_EQ(ack.at("error").at("errorKey"), c.key) << c.body;
    }
    // A login published without a reply subject is not acted on.
    auto c = client();
    json body{{"username", sim.username()}, {"password", sim.password()}, {"meta", json::object()}};
    // A plain publish carries no reply subject, unlike the requests sent through `ask`.
    ASSERT_TRUE(c.publish(subject("auth.login.req"), body.dump()));
    // Flushing makes sure that the server has the login before the ready request goes out. The
    // answer to that one shows that the worker is still serving.
    ASSERT_TRUE(c.flush(5s));
    ASSERT_TRUE(ask(subject("sys.ready.req")));
    // Nothing has cleared the record, so this covers the four refused logins above as well.
    EXPECT_TRUE(received("/user/login").empty());
    EXPECT_TRUE(has_line(stop(), "received ZELK login message without reply subject; ignoring non-request message"));
}

// Scripts single answers for the simulator to reach login outcomes that it would not give by
// itself. Two of them refuse the login, while the last breaks just the mappings fetch that follows
// it.
TEST_F(ZelkWorker, LoginResultsWithoutTokenOrResultAndAFailedMappingFetch) {
    json login{{"username", sim.username()}, {"password", sim.password()}, {"meta", json::object()}};
    // Adds a rule that answers one request and is then used up, so the next request on the path
    // gets the normal answer. The given rule is merged over the common fields, and only the login
    // path uses POST.
    auto script = [&](const std::string& path, const json& rule) {
        json spec{{"method", path == "/user/login" ? "POST" : "GET"}, {"path", path}, {"times", 1}};
        spec.update(rule);
        sim.control("POST", "/script/rest", spec);
    };
    // The result is there but holds just a refresh token, which is a different error from having
    // no result at all.
    script("/user/login", {{"respond", {{"json", {{"response_code", 0}, {"result", {{"refresh_token", "r"}}}}}}}});
    EXPECT_EQ(request("auth.login.req", login).at("error").at("errorKey"), "US0004.loginTokenPayloadMissing");
    script("/user/login", {{"respond", {{"json", {{"response_code", 0}, {"result", nullptr}}}}}});
    EXPECT_EQ(request("auth.login.req", login).at("error").at("errorKey"), "US0004.loginResultMissing");
    // Neither failed login may go on to fetch the mappings, as there is no token to fetch them
    // with.
    EXPECT_TRUE(received("/user/metadata/enum_mappings").empty());

    // Both login rules are spent, so this login succeeds. The rejected mappings fetch must not
    // undo it and leaves just a line in the log.
    script("/user/metadata/enum_mappings", {{"reject", {{"error_code", "MD9"}}}});
    auto ack = request("auth.login.req", login);
    EXPECT_TRUE(ack.at("ok").get<bool>()) << ack;
    EXPECT_TRUE(has_line(stop(), "failed to prefetch ZELK enum mappings after login"));
}

TEST_F(ZelkWorker, ProductsAndContractsInObjectAndPositionalRows) {
    std::string token = login_token();
    json meta_request{{"data_type", "product_list"}, {"token", token}};
    // The simulator sends the same rows as objects with keys or as plain lists, and the client
    // must not notice the difference.
    for (std::string form : {"object", "positional"}) {
        sim.control("POST", "/settings", {{"row_form", form}});
        auto products = request("metadata.product-list.req", meta_request);
        ASSERT_TRUE(products.at("ok").get<bool>()) << products;
        ASSERT_GT(products.at("data").size(), 5u);
        // Even positional rows reach the client with named fields.
        EXPECT_TRUE(products.at("data")[0].contains("underlying_product_name"));

        // The query is itself a JSON list inside a text. In the raw string the two backslashes are
        // the JSON escape for one, so the product is `KMX\cu`.
        auto contracts = request("metadata.contract-list.req",
                                 {{"data_type", "contract_list"}, {"token", token}, {"query", R"(["KMX\\cu","KMX\\au"])"}});
        ASSERT_TRUE(contracts.at("ok").get<bool>()) << contracts;
        EXPECT_EQ(contracts.at("data").at("contracts_by_product").size(), 2u) << form;
    }
    auto bodies = received("/user/metadata/contract_list");
    // Two requests lead to two back-end calls, so contract lists are fetched anew each time.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].at("body"), R"({"products":["KMX\\cu","KMX\\au"]})");

    // A query that is not a list of texts asks for no product.
    sim.clear_received();
    // The record was just cleared, so element 0 is this request. It still goes to the back-end
    // instead of being refused.
    request("metadata.contract-list.req", {{"data_type", "contract_list"}, {"token", token}, {"query", "KMX\\cu"}});
    EXPECT_EQ(received("/user/metadata/contract_list").at(0).at("body"), R"({"products":[]})");
}

// One bad row must fail the whole request, so the client never gets a list that is silently
// shorter. The error also tells whether decoding or conversion failed.
TEST_F(ZelkWorker, RowsThatDoNotConvertFailTheWholeList) {
    std::string token = login_token();
    // Wraps the rows in a successful envelope for one request, so that an error can come from the
    // rows alone.
    auto answer_with = [&](const std::string& method, const std::string& path, const json& result) {
        sim.control("POST", "/script/rest",
                    {{"method", method}, {"path", path}, {"times", 1},
                     {"respond", {{"json", {{"response_code", 0}, {"result", result}}}}}});
    };
    struct Case {
        json result;
        std::string message;
    };
    // The first row decodes and then fails on the option code 4, so its message has no position.
    // The others fail while decoding: an object instead of a list, rows of seven and nine elements
    // where eight are expected, and `true` as an option code.
    const Case products[] = {
        {json::array({{{"contract_multiplier", 10}, {"exchange_name", "KMX"}, {"gtc_enabled", true},
                       {"option_type", 4}, {"product_name", "cu"}, {"product_type", 1}, {"tick_size", 0.5},
                       {"underlying_product_name", "cu"}}}),
         "unknown option_type code from ZELK: 4 (expected 1|2|3)"},
        {json::object(), "failed to decode ZELK product list: invalid type: map, expected a sequence at line 1 column "},
        {json::array({json{10, "KMX", true, nullptr, "cu", 1, 0.5}}),
         "failed to decode ZELK product list: invalid length 7, expected struct ZelkProduct with 8 elements at line 1 column "},
        {json::array({json{10, "KMX", true, nullptr, "cu", 1, 0.5, "cu", 9}}),
         "failed to decode ZELK product list: invalid length 9, expected fewer elements in array at line 1 column "},
        {json::array({json{10, "KMX", true, true, "cu", 1, 0.5, "cu"}}),
         "failed to decode ZELK product list: data did not match any variant of untagged enum OptionTypeCode at line 1 column "},
    };
    for (const auto& c : products) {
        answer_with("GET", "/user/metadata/product_list", c.result);
        auto ack = request("metadata.product-list.req", {{"data_type", "product_list"}, {"token", token}});
        EXPECT_EQ(ack.at("error").at("errorCode"), "MD0002") << c.result;
        // The expected texts stop before the column number, which depends on how the simulator
        // writes the JSON, so just the beginning is compared.
        EXPECT_TRUE(ack.at("error").at("errorMsg").get<std::string>().starts_with(c.message)) << ack << c.message;
    }
    // The third element of a positional contract row is `c_p`. The row has its full six elements,
    // so decoding succeeds and the value 3 fails in the conversion.
    answer_with("POST", "/user/metadata/contract_list", {{"KMX\\cu", json::array({json{"2601", nullptr, 3, nullptr, nullptr, nullptr}})}});
    auto ack = request("metadata.contract-list.req", {{"data_type", "contract_list"}, {"token", token}});
    EXPECT_EQ(ack.at("error").at("errorMsg"), "unknown c_p code from ZELK: 3 (expected 1|2)");
    // Conversion errors carry no key, while the decoding failure below has one.
    EXPECT_FALSE(ack.at("error").contains("errorKey"));
    // The contract answer must be an object keyed by product, so even an empty list is an error.
    answer_with("POST", "/user/metadata/contract_list", json::array());
    ack = request("metadata.contract-list.req", {{"data_type", "contract_list"}, {"token", token}});
    EXPECT_EQ(ack.at("error").at("errorKey"), "MD0002.contractListDecodeFailed");
}

TEST_F(ZelkWorker, EnumMappingsAreAnsweredFromTheCopyOnceFetched) {
    std::string token = login_token();
    // Drops the login's own fetch from the record, so that the check for no requests below speaks
    // of these two calls alone.
    sim.clear_received();
    json body{{"data_type", "enum_mappings"}, {"token", token}};
    auto first = request("metadata.enum-mappings.req", body);
    auto second = request("metadata.enum-mappings.req", body);
    ASSERT_TRUE(first.at("ok").get<bool>()) << first;
    // The whole acknowledgements are compared, so the second answer must not differ in any field.
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.at("data").at("order_side").empty());
    EXPECT_TRUE(received("/user/metadata/enum_mappings").empty());  // the login's fetch serves both
    // Without `data_type` the request is refused, even though the mappings are already at hand.
    auto invalid = request("metadata.enum-mappings.req", {{"token", token}});
    EXPECT_EQ(invalid.at("error").at("errorKey"), "MD0006.invalidEnumMappingsPayload");
}

// Takes one strategy contract through create, list, update and delete, comparing each written body
// as text. The steps build on each other: the list looks for the created contract, and the update
// and delete name it.
TEST_F(ZelkWorker, StrategyContractBodiesReachTheBackEndByteForByte) {
    std::string token = login_token();
    json leg{{"leg_id", 1}, {"exchange_name", "KMX"}, {"contract_name", "cu"}, {"contract_date", "2601"}, {"side", 1},
             {"lots_multiplier", 1.5}, {"support_multiplier", 1}, {"mode", 0}, {"safe_depth", 2},
             {"active_region", "-1"}, {"min_move", 1}, {"tolerance", 0}, {"time_al", 0}, {"stop_al", 0},
             {"hedge_flag", 1}};
    // The volume 2.9 is chosen to show the cut to a whole number on the way out. `max_vol` is a
    // text and must stay one.
    json contract{{"contract_name", "SPRD"}, {"contract_date", "2601"}, {"price_formula", "p1-p2"},
                  {"tick_size", 0.5}, {"min_active_vol", 2.9}, {"max_vol", "10"}, {"leg_contracts", {leg}}};
    // The `json` type here sorts its keys, so requests reach the worker in alphabetical order. The
    // expected text has a different order, which the worker has to produce itself.
    const std::string leg_text =
        R"({"leg_id":1,"exchange_name":"KMX","contract_name":"cu","contract_date":"2601","side":1,"lots_multiplier":1.5,)"
        R"("support_multiplier":1,"mode":0,"safe_depth":2,"active_region":"-1","min_move":1,"tolerance":0,"time_al":0,)"
        R"("stop_al":0,"hedge_flag":1})";
    // The volume appears as 2 here, although the request says 2.9.
    const std::string contract_text = R"({"contract_name":"SPRD","contract_date":"2601","price_formula":"p1-p2",)"
                                      R"("tick_size":0.5,"min_active_vol":2,"max_vol":"10","leg_contracts":[)" +
                                      leg_text + "]}";

    auto created = request("strategy.contract-create.req", {{"token", token}, {"strategy_contract", contract}});
    ASSERT_TRUE(created.at("ok").get<bool>()) << created;
    // The client gets its contract back as it was sent, with 2.9, while the back-end received 2.
    EXPECT_EQ(created.at("data"), contract);
    EXPECT_EQ(received("/user/strategy/contract/create").at(0).at("body"), contract_text);

    // The simulator spells the keys of its list in a different way on each pass. Looking up
    // `contract_name` in the answer works just because the worker brings them to one spelling.
    for (std::string style : {"snake", "camel", "pascal", "mixed"}) {
        sim.control("POST", "/settings", {{"strategy_key_style", style}});
        auto listed = request("strategy.contract-list.req", {{"token", token}});
        ASSERT_TRUE(listed.at("ok").get<bool>()) << style << listed;
        bool found = false;
        // Searches the list instead of assuming a position or a length.
        for (const auto& c : listed.at("data").at("contracts")) found |= c.at("contract_name") == "SPRD";
        EXPECT_TRUE(found) << style << listed;
    }

    json modified = contract;
    modified["max_vol"] = "20";
    auto updated = request("strategy.contract-update.req", {{"token", token}, {"original_contract_name", "SPRD"},
                                                            {"original_contract_date", "2601"},
                                                            {"modified_strategy_contract", modified}});
    ASSERT_TRUE(updated.at("ok").get<bool>()) << updated;
    std::string modified_text = contract_text;
    // 14 is the length of `"max_vol":"10"`. Deriving the text from the created contract keeps the
    // two expectations in step.
    modified_text.replace(modified_text.find(R"("max_vol":"10")"), 14, R"("max_vol":"20")");
    EXPECT_EQ(received("/user/strategy/contract/update").at(0).at("body"),
              R"({"original_contract_name":"SPRD","original_contract_date":"2601","modified_strategy_contract":)" +
                  modified_text + "}");

    auto deleted = request("strategy.contract-delete.req", {{"token", token}, {"strategy_contracts", {"STRATEGY\\SPRD\\2601"}}});
    ASSERT_TRUE(deleted.at("ok").get<bool>()) << deleted;
    // The acknowledgement returns the list of deleted identifiers, not the contracts.
    EXPECT_EQ(deleted.at("data"), json{"STRATEGY\\SPRD\\2601"});
    EXPECT_EQ(received("/user/strategy/contract/delete").at(0).at("body"), R"({"strategy_contracts":["STRATEGY\\SPRD\\2601"]})");

    // No contract is called `NONE`, so the simulator refuses. The error keeps the worker's code
    // `ST0003` and folds the back-end's code, message and action into its text.
    auto rejected = request("strategy.contract-update.req", {{"token", token}, {"original_contract_name", "NONE"},
                                                             {"original_contract_date", "2601"},
                                                             {"modified_strategy_contract", contract}});
    EXPECT_EQ(rejected.at("error").at("errorCode"), "ST0003");
    EXPECT_EQ(rejected.at("error").at("errorMsg"),
              "Failed to update strategy contract: code=ST0404 message=strategy contract not found action=refresh the "
              "strategy contract list");
}

TEST_F(ZelkWorker, AGarbageBodyIsAnsweredWithTheInvalidPayloadError) {
    // The argument becomes a JSON string, so the text `"not json"` is sent with its quotes: valid
    // JSON, but not the object that a product request needs.
    auto garbage = request("metadata.product-list.req", "not json");
    EXPECT_EQ(garbage.at("error").at("errorKey"), "MD0003.invalidProductListPayload");
    auto out = stop();
    EXPECT_TRUE(has_line(out, "received invalid product list payload")) << out;
    // The normal log line must be absent, which shows that it is written only once the payload has
    // been read.
    EXPECT_FALSE(has_line(out, "received product list request")) << out;
}

// A back-end that accepts every connection and never answers; it counts them.
class SilentBackEnd {
public:
    // The first accept is queued before the thread starts, because `run` returns at once when
    // there is no work.
    SilentBackEnd() {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping makes `run` return, so the join can finish. The thread must end before the members
    // that it uses are destroyed, and destroying a thread that is still joinable would end the
    // program.
    ~SilentBackEnd() {
        io_.stop();
        thread_.join();
    }
    // The acceptor binds to port 0, which lets the system choose a free port, so the real number
    // has to be asked for.
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::size_t accepted() const { return accepted_; }

private:
    // Each accepted connection starts the next accept, which keeps the context busy until it is
    // stopped. An error ends the chain.
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            // The socket has to be kept: letting it go would close the connection, and the worker
            // would see a failure instead of silence.
            held_.push_back(std::move(socket));
            ++accepted_;
            accept();
        });
    }

    // Must be declared before the acceptor, which is built on it and has to be destroyed first.
    asio::io_context io_;
    tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
    std::vector<tcp::socket> held_;
    // Written by the context's thread and read by the test, hence atomic.
    std::atomic<std::size_t> accepted_{0};
    std::thread thread_;
};

TEST_F(ZelkWorker, ASilentBackEndHoldsABoundedNumberOfConnectionsAndTheRestAreBusy) {
    SilentBackEnd silent;
    json endpoints{{"trade", {{"ip", "127.0.0.1"}, {"port", silent.port()}}},
                   {"market_data", {{"ip", "127.0.0.1"}, {"port", silent.port()}}}};
    // Replaces the endpoints given in `SetUp`, so the calls below go to the silent back-end.
    ASSERT_TRUE(ask(subject("config.endpoints.upd"), endpoints.dump()));

    // With 8 calls running and 32 waiting, 40 of the 100 requests are admitted and 60 must be
    // turned away at once.
    constexpr std::size_t sent = 100;
    constexpr std::size_t admitted = ostrel::adapters::zelk::backend_calls_at_once +
                                     ostrel::adapters::zelk::backend_calls_waiting;
    auto options = server.access(seed, vk_test::fast_options());
    options.request_timeout = 5s;  // the admitted calls wait on the back-end far longer
    auto c = vk_test::connect_or_die(server.url(), options);
    const std::string body = json{{"data_type", "product_list"}, {"token", "t"}}.dump();
    std::vector<std::string> replies;
    std::mutex replies_lock;
    asio::io_context io;
    for (std::size_t i = 0; i < sent; ++i)
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            // An admitted request runs into its timeout and yields no reply, so the list collects
            // just the refusals.
            auto reply = co_await c.request(subject("metadata.product-list.req"), body);
            std::lock_guard lock(replies_lock);
            if (reply) replies.emplace_back(reply->data());
        }, asio::detached);
    // Returns when all hundred coroutines are done, so it takes about as long as the timeout of
    // the admitted calls.
    io.run();

    ASSERT_EQ(replies.size(), sent - admitted);
    for (const auto& reply : replies) {
        auto error = json::parse(reply).at("payload").at("error");
        EXPECT_EQ(error.at("errorCode"), "BW0002") << reply;
        // The limits are written out in this text, so changing either constant means changing it
        // as well.
        EXPECT_EQ(error.at("errorMsg"), "The broker worker is busy: 8 back-end calls running and 32 waiting") << reply;
    }
    // Each running call holds one connection (its pin download, which never completes).
    EXPECT_TRUE(vk_test::eventually([&] { return silent.accepted() >= ostrel::adapters::zelk::backend_calls_at_once; },
                                    10s));
    // The wait above proves at least this many connections. The exact comparison adds that waiting
    // calls open none of their own.
    EXPECT_EQ(silent.accepted(), ostrel::adapters::zelk::backend_calls_at_once);
}

TEST_F(ZelkWorker, ALargeSubscriptionIsLoggedCapped) {
    std::vector<std::string> symbols;
    // The symbols run from `SYM100000` to `SYM149999`, nine characters each. With quotes and
    // commas the list comes to about 600,000 characters, which would be one huge line if logged in
    // full.
    for (int i = 0; i < 50'000; ++i) symbols.push_back("SYM" + std::to_string(100'000 + i));
    json action{{"service", "watchlist"}, {"action", "sub"}, {"source_id", "w1"}, {"symbols", symbols}};
    EXPECT_TRUE(request("mktdata.subscribe.req", action).at("ok").get<bool>());
    auto out = stop();
    std::istringstream lines(out);
    // The extra 1000 leaves room for what surrounds the capped text on a line. Failure output is
    // cut as well, so that a broken cap does not flood the test report.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), vozira_shared::utils::logged_text_limit + 1000) << line.substr(0, 200);
    EXPECT_TRUE(has_line(out, "ZELK MD: WS subscribe payload")) << out.substr(0, 20'000);
}

TEST_F(ZelkWorker, ASubjectOutsideTheTableIsAnsweredAsUnhandled) {
    // The worker never subscribes the underscore form; its router, handed one, answers it
    // as unhandled (answered with BW0003 by `answer_unhandled_subject`).
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "zelk", "default");
    vozira_shared::nats::BrokerSubjects subjects(std::move(builder).value());
    // The handler needs a function that starts a session. This one does nothing, so the routing
    // runs without opening one.
    auto no_session = [](vozira_shared::nats::NatsClient, vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint,
                         std::string) -> boost::asio::awaitable<void> { co_return; };
    auto handler = ostrel::adapters::zelk::make_zelk_handler(subjects, {"zelk", "default"}, no_session);
    // Each subject misses the table in its own way: an underscore for the dash, an unknown event,
    // and `other` in place of `default`.
    for (std::string unrouted : {subject("metadata.product_list.req"), subject("sys.ping.evt"),
                                 std::string("broker.zelk.other.metadata.product-list.req")}) {
        natsMsg* raw = nullptr;
        // The last argument is the length of `{}`. The check comes first because `raw` stays null
        // if the message cannot be created.
        ASSERT_EQ(natsMsg_Create(&raw, unrouted.c_str(), "_INBOX.none", "{}", 2), NATS_OK);
        auto handled = vk_test::run_task(handler(client(), vozira_shared::nats::NatsMessage(raw)));
        // An unroutable subject still counts as handled: the handler reports success and not a
        // failure.
        EXPECT_TRUE(handled) << unrouted;
    }
    auto options = server.access(seed, vk_test::fast_options());
    // No answer is expected to the last request, so a short timeout keeps the test quick.
    options.request_timeout = 300ms;
    auto c = vk_test::connect_or_die(server.url(), options);
    EXPECT_FALSE(vk_test::run_task(c.request(subject("metadata.product_list.req"), "{}")));
}

}  // namespace
