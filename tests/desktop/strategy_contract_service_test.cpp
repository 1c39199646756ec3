// The strategy-contract list loop over a fetch the test scripts (one load in flight, loads
// overtaken by changes, failed and abandoned loads), and the service's four operations
// against a fake Zelk worker on a real NATS server: what each sends, returns and leaves in
// the cache, for answers that succeed, refuse, cannot be read or never come.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/services/strategy_services/strategy_contract_service.hpp"
#include "desktop/state/mode_state.hpp"
#include "tests/desktop/fake_zelk_worker.hpp"
#include "tests/desktop/strategy_contract_fixture.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace vozira_kelvo;
using services::strategy_services::list_with_mode_and_fetch;
using services::strategy_services::StrategyContractFetch;
using services::strategy_services::StrategyContractService;
using state::StrategyContractSnapshot;
using vk_test::spread;
using vk_test::StrategyContract;
using vk_test::StrategyContractList;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using ListResult = Result<StrategyContractList, ApiError>;

// Runs the list loop and the service's commands, and checks both their answers and what they leave
// in the cache. In the first half a scripted fetch holds each load at a gate until the test opens
// it, so that a cache change or a second list can be placed inside a load. In the second half
// commands send real requests to a fake worker whose answers are set per subject, and the tests
// read back the bodies it received. Both halves run the cache on the test's clock. Commands need a
// mode and sessions in place before they send.
infra::config::ModeConfig mode_of(std::string id, std::string type) {
    infra::config::ModeConfig mode;
    mode.mode_id = std::move(id);
    mode.mode_type = std::move(type);
    return mode;
}

const auto zelk = mode_of("zelk", "zelk");

// Gives nothing for a success, and drops the value type, so that commands with different results
// fit the one signature of the command table further down.
template <class T>
std::optional<ApiError> error_of(Result<T, ApiError> outcome) {
    if (outcome) return std::nullopt;
    return std::move(outcome).error();
}
// Ends with the id of the current mode, so it fits only after use_mode("vj").
const std::string zelk_only_in_vj = "Strategy Contract management is only available in Zelk mode. Current mode: vj.";

// ---- The list loop ----

// Fetches that each wait for the test to let one through, then answer with the next of
// the answers the test gave.
class ScriptedFetch {
public:
    // The channel keeps up to 64 permits, so a test may open the gate before a fetch has reached
    // it; the permit waits there for the next fetch.
    explicit ScriptedFetch(asio::any_io_executor executor) : gate_(executor, 64) {}

    // An answer has to be added before its fetch is let through, since at() throws for one that is
    // not there. The lock is needed because fetches read the answers on pool threads.
    void then(ListResult answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    // One permit lets one fetch through, now or later. A test that expects a dropped load and a
    // second one can therefore call this twice in a row.
    void let_one_through() { gate_.try_send(boost::system::error_code{}); }
    // Fetches still waiting end (by exception).
    void close() { gate_.close(); }
    // Counts the fetches begun, not those finished: the number rises before the wait at the gate.
    // A test that sees 1 and has sent no permit knows that a load is under way and held.
    int calls() const { return calls_; }

    // The fetch handed out points back at this object, so the script must outlive each list that
    // uses it.
    StrategyContractFetch fetch() {
        return [this]() -> asio::awaitable<ListResult> {
            // Taken before the wait, so the first fetch to begin gets the first answer, in
            // whatever order the gate lets them through.
            const auto call = calls_++;
            const auto token = asio::use_awaitable;
            co_await gate_.async_receive(token);
            // Locked only after the wait: a mutex held across co_await would block then()
            // meanwhile, and the coroutine could resume on a thread other than the one that locked
            // it.
            std::lock_guard lock(mutex_);
            co_return answers_.at(call);
        };
    }

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> gate_;
    std::mutex mutex_;
    std::vector<ListResult> answers_;
    std::atomic<int> calls_ = 0;
};

class StrategyContractList_ : public ::testing::Test {
protected:
    // Declared before the script, whose gate is built on this pool's executor.
    asio::thread_pool pool{2};
    vk_test::TestClock clock;
    state::StrategyContractState cache{clock.reader()};
    ScriptedFetch script{pool.get_executor()};

    ~StrategyContractList_() override {
        // Closing comes before joining, as a fetch still held at the gate would keep join waiting.
        // Both run in the destructor's body, while the cache and the script that the tasks use
        // still exist.
        script.close();
        pool.join();
    }

    using Pending = std::future<std::optional<ListResult>>;

    // A list command under way on the pool.
    Pending list(infra::config::ModeConfig mode = zelk) {
        // The optional gives co_spawn a value it can default-construct when the coroutine throws.
        // The lambda captures nothing and takes the listing as a parameter, because a parameter
        // lives in the coroutine's frame, while a capture would be gone with the lambda once
        // list() returns.
        auto task = [](asio::awaitable<ListResult> listing) -> asio::awaitable<std::optional<ListResult>> {
            co_return co_await std::move(listing);
        };
        return asio::co_spawn(pool, task(list_with_mode_and_fetch(std::move(mode), cache, script.fetch())),
                              asio::use_future);
    }
    static ListResult answer_of(Pending& pending) {
        // A list that hangs turns into an error answer after 30 s and does not block the whole
        // run.
        if (pending.wait_for(30s) != std::future_status::ready)
            return ApiError::from_code("IN0001").with_msg("the list did not end");
        // get() rethrows what the list threw and leaves the future empty, so each pending list can
        // be asked only once.
        return *pending.get();
    }
    // A list whose loads the test lets through at once.
    ListResult list_now(infra::config::ModeConfig mode = zelk) {
        // The permit goes in before the list starts. When the cache answers without a fetch it
        // stays in the gate, and a later fetch passes on it.
        script.let_one_through();
        auto pending = list(std::move(mode));
        return answer_of(pending);
    }
    // A list given up after `limit` (as a caller's own time limit does): which of the two
    // ended first, the list (0) or the time (1).
    asio::awaitable<std::size_t> list_abandoned_after(std::chrono::milliseconds limit) {
        using namespace asio::experimental::awaitable_operators;
        const auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, limit);
        auto loading = list_with_mode_and_fetch(zelk, cache, script.fetch());
        // When one side ends, the other is cancelled, and the race completes after both have
        // ended. By the time the index is returned, the abandoned list has unwound.
        auto race = std::move(loading) || timer.async_wait(asio::use_awaitable);
        co_return (co_await std::move(race)).index();
    }
    static ListResult listed(std::vector<StrategyContract> contracts, std::string group) {
        return StrategyContractList{std::move(contracts), std::move(group)};
    }
};

TEST_F(StrategyContractList_, OnlyModeZelkListsAndAskingCostsNothingElsewhere) {
    struct Case {
        std::string id, type;
        bool allowed;
    };
    // Either the id or the type may say zelk, in any letter case, but the whole text has to match:
    // "zelkx" and " zelk" are both refused, since nothing is trimmed.
    const Case cases[] = {{"zelk", "zelk", true}, {"ZELK", "vj", true}, {"demo", "Zelk", true},
                          {"vj", "vj", false},    {"zelkx", " zelk", false}};
    for (const auto& c : cases) {
        // Refused rows get an answer and a permit too, so a fetch made by mistake would show up in
        // the count at the end and not as a hang.
        script.then(listed({}, "G"));
        // Without this the second allowed row would be served from the cache, as the clock stands
        // still, and the count of fetches would stay below 3.
        cache.invalidate();
        auto answer = list_now(mode_of(c.id, c.type));
        EXPECT_EQ(bool(answer), c.allowed) << c.id << "/" << c.type;
        if (!c.allowed) {
            EXPECT_EQ(answer.error().error_code, "ST0005");
            EXPECT_EQ(answer.error().error_msg,
                      "Strategy Contract management is only available in Zelk mode. Current mode: " + c.id + ".");
        }
    }
    EXPECT_EQ(script.calls(), 3);
}

TEST_F(StrategyContractList_, AListIsLoadedOnceEveryThirtySeconds) {
    script.then(listed({spread("SP1", "202512")}, "G1"));
    script.then(listed({spread("SP2", "202601")}, "G2"));
    EXPECT_EQ(list_now()->st_group, "G1");
    // At 29 s the cached list answers without a fetch. One second more makes exactly 30 s, the
    // first moment at which the list is loaded again and G2 arrives.
    clock.now += 29s;
    const auto cached = list_now();
    EXPECT_EQ(cached->contracts, std::vector<StrategyContract>{spread("SP1", "202512")});
    EXPECT_EQ(script.calls(), 1);
    clock.now += 1s;
    EXPECT_EQ(list_now()->st_group, "G2");
    EXPECT_EQ(script.calls(), 2);
}

TEST_F(StrategyContractList_, TwoListsAtOnceShareOneLoad) {
    script.then(listed({spread("SP1", "202512")}, "G1"));
    auto first = list();
    // Makes sure that the first list holds the load before the second one starts; otherwise either
    // of them could be the one to fetch.
    ASSERT_TRUE(vk_test::eventually([&] { return script.calls() == 1; }, 10s));
    auto second = list();
    // A single permit for two lists: a second fetch would stay at the gate, and its list would end
    // in the 30 s error.
    script.let_one_through();
    EXPECT_EQ(answer_of(first)->contracts, answer_of(second)->contracts);
    EXPECT_EQ(script.calls(), 1);
}

TEST_F(StrategyContractList_, AListLoadedWhileTheCacheChangedIsDroppedAndLoadedAgain) {
    script.then(listed({spread("SP1", "202512")}, "before the create"));
    script.then(listed({spread("SP1", "202512"), spread("SP2", "202601")}, "after the create"));
    auto answer = list();
    ASSERT_TRUE(vk_test::eventually([&] { return script.calls() == 1; }, 10s));
    // The load began at generation 0. The upsert finds no list to patch but raises the generation
    // to 1, so the first answer no longer matches, is dropped, and the loop fetches again.
    cache.upsert(spread("SP2", "202601"), cache.generation());  // a create acknowledged meanwhile
    // One permit for the load that is dropped and one for its repeat; the second waits in the gate
    // until the loop comes round.
    script.let_one_through();
    script.let_one_through();
    EXPECT_EQ(answer_of(answer)->st_group, "after the create");
    EXPECT_EQ(cache.snapshot().st_group, "after the create");
    EXPECT_EQ(script.calls(), 2);
}

// The logout empties the cache while the load waits for its answer; the next load finds
// nobody signed in.
TEST_F(StrategyContractList_, AListAnsweredAfterALogoutStoresNothing) {
    script.then(listed({spread("SP1", "202512")}, "previous trader"));
    script.then(ApiError::from_code("AU0109").with_msg("No active user session found."));
    auto answer = list();
    ASSERT_TRUE(vk_test::eventually([&] { return script.calls() == 1; }, 10s));
    cache.invalidate();
    script.let_one_through();
    script.let_one_through();
    // The error comes from the second fetch. The first answer did succeed, but it belongs to an
    // older generation and must reach neither the caller nor the cache.
    EXPECT_EQ(answer_of(answer).error().error_code, "AU0109");
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
}

TEST_F(StrategyContractList_, AFailedLoadFailsItsCallerAndAWaitingListLoadsItself) {
    script.then(ApiError::from_code("ST0001").with_var("detail", "no responders"));
    script.then(listed({spread("SP1", "202512")}, "G1"));
    auto first = list();
    ASSERT_TRUE(vk_test::eventually([&] { return script.calls() == 1; }, 10s));
    // Whether this list waits for the held load or starts after it failed, it finds nothing stored
    // and has to fetch for itself; the first list's error is not passed on to it.
    auto second = list();
    script.let_one_through();
    script.let_one_through();
    EXPECT_EQ(answer_of(first).error().error_code, "ST0001");
    EXPECT_EQ(answer_of(second)->st_group, "G1");
    EXPECT_EQ(script.calls(), 2);
}

TEST_F(StrategyContractList_, AnAbandonedLoadEndsItsTurn) {
    // No permit is sent, so the fetch is still at the gate after 20 ms and the timer wins.
    auto abandoned = asio::co_spawn(pool, list_abandoned_after(20ms), asio::use_future);
    ASSERT_EQ(abandoned.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(abandoned.get(), 1u) << "the time ran out first";
    EXPECT_EQ(script.calls(), 1) << "the load was under way";
    // A guard left behind by the cancelled list would make this fail, and later lists would wait
    // for a load that no longer runs.
    EXPECT_TRUE(cache.begin_load()) << "no load is in flight any more";
}

// ---- The service against a fake worker ----

class StrategyContractCommands : public ::testing::Test {
protected:
    // Comes first because the bus and the worker are built from its URL. In the same way the
    // service follows the config, the cache and the sessions it is given.
    vk_test::NatsServer server;
    state::ModeState modes;
    app::AppPaths paths;
    services::config_services::GeneralConfigService config{modes, paths};
    state::SessionState sessions;
    vk_test::TestClock clock;
    state::StrategyContractState cache{clock.reader()};
    StrategyContractService service{config, cache, sessions};
    std::unique_ptr<vozira_shared::nats::NatsConnectionManager> bus = bus_with(vk_test::fast_options());
    // Optional so that a test can stop the worker with reset() while the server keeps running.
    std::optional<vk_test::FakeZelkWorker> worker{std::in_place, server.url()};

    const std::vector<StrategyContract> listed{spread("SP1", "202512"), spread("SP2", "202601")};

    void SetUp() override {
        use_mode("zelk");
        // A list without the broker session ends with AU0109. The token tok set here is the one
        // the tests look for in the bodies sent.
        sessions.set_vozira_kelvo_session({"alice", "tok", {}});
        sessions.set_broker_instance_session({"zelk", "alice"}, {"alice", "tok", {}});
        worker->answer("strategy.contract-list.req", vk_test::list_ack(listed, "G1"));
    }

    std::unique_ptr<vozira_shared::nats::NatsConnectionManager> bus_with(vozira_shared::nats::ClientOptions options) {
        // The empty callback takes the place of a real wait, so the manager's pauses cost the
        // tests no time.
        return vozira_shared::nats::NatsConnectionManager::new_disconnected(
            server.url(), {.client = std::move(options), .pause = [](vozira_shared::nats::PauseMillis) {}});
    }
    // Sets id and type alike, since a type of zelk would allow the commands under another id as
    // well.
    void use_mode(const std::string& id) { modes.set_mode(mode_of(id, id)); }

    // The wrappers return only when the command has ended, so a test that has to act in the middle
    // of one runs it on a thread of its own.
    ListResult list() { return vk_test::run_task(service.list(*bus)); }
    Result<StrategyContract, ApiError> create(StrategyContract contract) {
        return vk_test::run_task(service.create(*bus, std::move(contract)));
    }
    Result<StrategyContract, ApiError> update(std::string name, std::string date, StrategyContract contract) {
        return vk_test::run_task(service.update(*bus, std::move(name), std::move(date), std::move(contract)));
    }
    Result<std::vector<std::string>, ApiError> remove(std::vector<std::string> keys) {
        return vk_test::run_task(service.delete_contracts(*bus, std::move(keys)));
    }
    std::vector<std::string> sent(const std::string& subject) { return worker->bodies(subject); }
    std::vector<std::string> cached_keys() {
        std::vector<std::string> keys;
        for (const auto& c : cache.snapshot().contracts)
            keys.push_back(state::strategy_contract_cache_key(c.contract_name, c.contract_date));
        return keys;
    }
};

TEST_F(StrategyContractCommands, OutsideModeZelkEveryCommandIsRefusedAfterTheContractsCheckAndNothingIsSent) {
    use_mode("vj");
    // A name of one blank counts as missing.
    StrategyContract nameless = spread(" ", "202512");
    StrategyContract legless = spread("SP1", "202512");
    legless.leg_contracts.clear();
    // The first two contracts are invalid and the mode is wrong as well, yet the contract's error
    // comes back. That fixes the order: the contract is checked first, then the mode.
    const std::pair<Result<StrategyContract, ApiError>, std::pair<const char*, const char*>> checked[] = {
        {create(nameless), {"ST0002", "contract_name is required"}},
        {update("SP1", "202512", legless), {"ST0003", "at least one leg_contract is required"}},
        {create(spread("SP1", "202512")), {"ST0005", zelk_only_in_vj.c_str()}},
        {update("SP1", "202512", spread("SP1", "202512")), {"ST0005", zelk_only_in_vj.c_str()}},
    };
    for (const auto& [outcome, expected] : checked) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().error_code, expected.first);
        EXPECT_EQ(outcome.error().error_msg, expected.second);
    }
    EXPECT_EQ(list().error().error_msg, zelk_only_in_vj);
    EXPECT_EQ(remove({"SP1\\202512"}).error().error_msg, zelk_only_in_vj);
    // The worker is running and would have recorded a request, so empty lists show that the
    // refusals came before sending.
    for (const auto* subject : {"strategy.contract-list.req", "strategy.contract-create.req",
                                "strategy.contract-update.req", "strategy.contract-delete.req"})
        EXPECT_TRUE(sent(subject).empty()) << subject;
}

TEST_F(StrategyContractCommands, AcknowledgedChangesArePatchedIntoTheCacheAsTheWorkerReturnedThem) {
    // Fills the cache first, because a change is patched only into a list that is already there.
    ASSERT_TRUE(list());
    // The worker's own form of the contracts it created and updated.
    const auto created = spread("SP3", "202602", "p1-2*p2 (as stored)");
    worker->answer("strategy.contract-create.req", vk_test::ack_with(vk_test::json_of(created)));
    EXPECT_EQ(create(spread("SP3", "202602")).value(), created);
    EXPECT_EQ(sent("strategy.contract-create.req"),
              std::vector<std::string>{R"({"token":"tok","strategy_contract":)" +
                                       vk_test::json_of(spread("SP3", "202602")) + "}"});

    const auto renamed = spread("SP9", "202512");
    worker->answer("strategy.contract-update.req", vk_test::ack_with(vk_test::json_of(renamed)));
    EXPECT_EQ(update("SP1", "202512", spread("SP9", "202512")).value(), renamed);
    EXPECT_EQ(sent("strategy.contract-update.req"),
              std::vector<std::string>{R"({"token":"tok","original_contract_name":"SP1","original_contract_date":)"
                                       R"("202512","modified_strategy_contract":)" +
                                       vk_test::json_of(renamed) + "}"});
    // The create put SP3 behind SP1 and SP2. The rename then took SP1 out of the first place and
    // put SP9 at the end.
    EXPECT_EQ(cached_keys(), (std::vector<std::string>{"SP2\\202601", "SP3\\202602", "SP9\\202512"}));

    // The worker's text matches no cached key. It goes to the caller as it is, while the cache
    // drops the key that was asked for, so SP2 is gone from the list below.
    worker->answer("strategy.contract-delete.req", vk_test::ack_with(R"(["as the worker lists them"])"));
    EXPECT_EQ(remove({"STRATEGY\\SP2\\202601"}).value(), std::vector<std::string>{"as the worker lists them"});
    EXPECT_EQ(sent("strategy.contract-delete.req"),
              std::vector<std::string>{R"({"token":"tok","strategy_contracts":["STRATEGY\\SP2\\202601"]})"});
    const auto generation = cache.generation();
    // An empty delete is still sent, with an empty array, but it leaves the generation alone.
    EXPECT_TRUE(remove({}));
    EXPECT_EQ(sent("strategy.contract-delete.req").back(), R"({"token":"tok","strategy_contracts":[]})");
    EXPECT_EQ(cache.generation(), generation);

    clock.now += 20s;
    // With one list request in all, this answer can only have come from the patched cache.
    const auto listed_again = list();
    EXPECT_EQ(listed_again->contracts, (std::vector<StrategyContract>{created, renamed}));
    EXPECT_EQ(sent("strategy.contract-list.req").size(), 1u) << "changes keep the list fresh";
}

TEST_F(StrategyContractCommands, AChangeWithoutACachedListCachesNothing) {
    worker->answer("strategy.contract-create.req", vk_test::ack_with(vk_test::json_of(spread("SP3", "202602"))));
    ASSERT_TRUE(create(spread("SP3", "202602")));
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
    // Had the create cached SP3 alone, this list would show one contract; instead it asks the
    // worker and gets the full list.
    EXPECT_EQ(list()->contracts, listed);
}

// What reaches the caller, and whether the cached list stays: a refusal changed nothing at
// the back-end; an answer that cannot be read, or that says ok without the contract, leaves
// the back-end unknown, so the cache goes.
TEST_F(StrategyContractCommands, AnswersThatDeliverNoResultFailTheCommandAndKeepTheCacheOnlyAfterARefusal) {
    struct Answer {
        const char* what;
        std::string reply;
        std::optional<std::string> message;  // none: the command's own message
        bool cache_kept;
    };
    // An {"ok":false} without details still says that nothing was done, so it keeps the cache as a
    // refusal does, but it carries the command's own code. The unreadable answer sets no message
    // here because only the start of its text is checked.
    const Answer answers[] = {
        {"refusal", vk_test::refusal("ST0404"), "refused", true},
        {"malformed ack", R"({"ok":false})", "adapter returned malformed ack", true},
        {"empty ack", R"({"ok":true})", "adapter returned empty ack payload", false},
        {"unreadable", "not json", std::nullopt, false},
    };
    struct Command {
        const char* subject;
        const char* code;
        const char* message_start;
        std::function<std::optional<ApiError>()> run;
    };
    // The code is what the command reports when the worker names none; only the refusal brings its
    // own, ST0404.
    const Command commands[] = {
        {"strategy.contract-create.req", "ST0002", "Failed to create strategy contract: ",
         [&] { return error_of(create(spread("SP3", "202602"))); }},
        {"strategy.contract-update.req", "ST0003", "Failed to update strategy contract: ",
         [&] { return error_of(update("SP1", "202512", spread("SP1", "202512"))); }},
        {"strategy.contract-delete.req", "ST0004", "Failed to delete strategy contract: ",
         [&] { return error_of(remove({"SP1\\202512"})); }},
    };
    for (const auto& command : commands)
        for (const auto& answer : answers) {
            const std::string what = std::string(command.code) + " " + answer.what;
            // Each of the twelve runs starts from a newly loaded list, as the run before may have
            // dropped it.
            cache.invalidate();
            ASSERT_TRUE(list()) << what;
            // The clock stands still, so a later snapshot can differ from this one only if the
            // list was dropped or patched.
            const auto loaded = cache.snapshot();
            worker->answer(command.subject, answer.reply);
            const auto error = command.run();
            ASSERT_TRUE(error) << what;
            // Compared as a std::string, since == on two char pointers would compare addresses and
            // not text.
            EXPECT_EQ(error->error_code, answer.what == std::string("refusal") ? "ST0404" : command.code) << what;
            if (answer.message) EXPECT_EQ(error->error_msg, *answer.message) << what;
            else EXPECT_TRUE(error->error_msg.starts_with(command.message_start)) << what << ": " << error->error_msg;
            EXPECT_EQ(cache.snapshot() == loaded, answer.cache_kept) << what;
        }
    // A list that says ok but carries no data is an error under the list's own code, not an empty
    // list.
    worker->answer("strategy.contract-list.req", R"({"ok":true})");
    cache.invalidate();
    const auto empty = error_of(list());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->error_code, "ST0001");
    EXPECT_EQ(empty->error_msg, "adapter returned empty ack payload");
}

// Without an answer in time the change may have been made: the list must be loaded again,
// or the trader, not seeing it, makes it twice. Nobody listening made no change.
TEST_F(StrategyContractCommands, AChangeWithoutAnAnswerInTimeEmptiesTheCacheOneNobodyReceivedLeavesIt) {
    auto options = vk_test::fast_options();
    // Only this second bus is impatient; the list before the create goes over the usual one.
    options.request_timeout = 300ms;
    const auto impatient = bus_with(options);
    ASSERT_TRUE(list());
    // The worker has been given no answer for creates, so the request ends at the 300 ms limit.
    const auto timed_out = vk_test::run_task(service.create(*impatient, spread("SP3", "202602")));
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().error_code, "ST0002");
    EXPECT_EQ(timed_out.error().error_msg, "Failed to create strategy contract: request timed out");
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});

    ASSERT_TRUE(list());
    const auto loaded = cache.snapshot();
    worker.reset();
    // Takes list requests only, so the update finds nobody listening although a worker is there.
    vk_test::FakeAdapterWorker lister(server.url(), vk_test::zelk_subject_prefix,
                                      {{"strategy.contract-list.req", vk_test::strategy_list}});
    const auto undelivered = update("SP1", "202512", spread("SP1", "202512"));
    ASSERT_FALSE(undelivered);
    EXPECT_EQ(undelivered.error().error_code, "ST0003");
    EXPECT_EQ(cache.snapshot(), loaded);
}

// A create answered after the trader logged out and another signed in and listed: the
// created contract is the first trader's and never shows in the next one's list.
TEST_F(StrategyContractCommands, AChangeAnsweredAfterALogoutAndANewSignInLeavesTheNewListAlone) {
    ASSERT_TRUE(list());
    // The delay of 1 s leaves room for the logout, the new sign-in and bob's list between the
    // request and its answer.
    worker->answer("strategy.contract-create.req", vk_test::ack_with(vk_test::json_of(spread("SP3", "202602"))), 1s);
    std::optional<Result<StrategyContract, ApiError>> created;
    std::thread creating([&] { created = create(spread("SP3", "202602")); });
    // Once the worker has the request, the create is known to have been asked for as alice, before
    // the logout below.
    ASSERT_TRUE(vk_test::eventually([&] { return sent("strategy.contract-create.req").size() == 1; }, 10s));
    cache.invalidate();  // the logout
    sessions.set_vozira_kelvo_session({"bob", "tok2", {}});
    sessions.set_broker_instance_session({"zelk", "bob"}, {"bob", "tok2", {}});
    const std::vector<StrategyContract> bobs{spread("BOB", "202603")};
    worker->answer("strategy.contract-list.req", vk_test::list_ack(bobs, "G2"));
    ASSERT_EQ(list()->contracts, bobs);
    // The thread writes created, so it may be read only after the join; by then the late answer
    // has been dealt with too.
    creating.join();
    ASSERT_TRUE(created && *created);
    EXPECT_EQ(std::ranges::count(cached_keys(), "SP3\\202602"), 0);
    // A change carrying an old generation empties the cache, so this list may come from the worker
    // again. It must be bob's alone either way.
    EXPECT_EQ(list()->contracts, bobs);
}

TEST_F(StrategyContractCommands, WithoutTheTradersSessionNothingIsSent) {
    // The user session is still there, so the message speaks of the broker token.
    sessions.clear_all_broker_instance_sessions();
    const auto failed = list();
    EXPECT_EQ(failed.error().error_code, "AU0109");
    EXPECT_EQ(failed.error().error_msg, "No active broker session token found for ZELK.");
    // With both sessions gone the message is about the user, which shows that the user session is
    // looked at first.
    sessions.clear_vozira_kelvo_session();
    EXPECT_EQ(create(spread("SP3", "202602")).error().error_msg, "No active user session found.");
    EXPECT_TRUE(sent("strategy.contract-list.req").empty());
    EXPECT_TRUE(sent("strategy.contract-create.req").empty());
}

}  // namespace
