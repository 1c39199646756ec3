// The sign-in behind the login command, against a real NATS server and a fake Zelk worker
// in this process that answers the readiness probe, the endpoint push, the login and the
// metadata requests: progress reports, sessions, metadata, the WebSocket status rules, the
// undo of a failed sign-in, one sign-in at a time, and the local sign-in.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/api/register.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "desktop/services/auth_services/workspace_restore.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "tests/desktop/sign_in_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace {

namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using namespace vozira_kelvo;
using services::auth_services::SessionService;
using state::ConnectionReasonCode;
using state::ConnectionStatus;
using vozira_shared::error::ApiError;
using vk_test::FakeZelkWorker;
using vk_test::product_list;
using vk_test::refusal;

using SignIn = vk_test::SignInTest;

// The WebSocket status is given before the login, because a sign-in that never hears one takes at
// least two seconds, as a later test shows.
TEST_F(SignIn, AZelkSignInStoresTheSessionsLoadsMetadataReportsItsStagesAndOpensMain) {
    ws().update(ConnectionStatus::connected, std::nullopt);
    auto session = login();
    ASSERT_TRUE(session) << session.error().display_text();
    // The written session holds the user name, the token and the accounts; the password sent to
    // the worker must not appear in it.
    EXPECT_EQ(json::write_text(*session), R"({"username":"alice","token":"tok-1","trader_accs":["A1","A2"]})");

    // The whole list is compared, so a stage that is missing, repeated or out of order fails here.
    EXPECT_EQ(stages(), (std::vector<std::string>{"adapter_starting", "adapter_ready", "session_authenticating",
                                                  "startup_settled"}));
    // The payload is compared as text, which fixes the member order and shows that zero counts and
    // empty lists are written out rather than left off. While the stage is adapter_starting, zelk
    // stands in adapters_starting and not yet in adapters_ready.
    EXPECT_EQ(events.sent().front().payload,
              R"({"kind":"login-startup-status-update","status":{"adapters_ready":[],"adapters_starting":["zelk"],)"
              R"("connected_connections":0,"connecting_connection_names":[],"failed_connections":0,)"
              R"("stage":"adapter_starting","total_saved_connections":0,"waiting_connections":0}})");
    // Comparing with a list of one element checks the body and also that the login was asked
    // exactly once.
    EXPECT_EQ(worker->bodies("auth.login.req"),
              std::vector<std::string>{R"({"username":"alice","password":"s3cret","meta":{"appEnv":"production"}})"});
    // The request carries tok-1, the token from the login's answer, so the products can only be
    // fetched after the login has succeeded.
    EXPECT_EQ(worker->bodies("metadata.product-list.req"),
              std::vector<std::string>{R"({"data_type":"product_list","query":null,"token":"tok-1"})"});

    // One sign-in writes the same session to two places, the general one and the one keyed by
    // broker and user. The accounts are stored a third time, by connection and then by user, and
    // all of them have to agree.
    const state::Session stored{"alice", "tok-1", {"A1", "A2"}};
    EXPECT_EQ(sessions().get_vozira_kelvo_session(), stored);
    EXPECT_EQ(sessions().get_broker_instance_session({"zelk", "alice"}), stored);
    EXPECT_EQ(app.state().get<state::TradingAccountState>().snapshot().accounts_by_connection["zelk"]["alice"],
              stored.trader_accs);
    auto metadata = app.state().get<state::BrokerMetadataState>().snapshot();
    EXPECT_EQ(metadata.products.size(), 2u);
    EXPECT_TRUE(app.state().get<state::BrokerMetadataState>().get_product("KMX\\al"));
    // The first list names the windows that are open now, the second every window created so far
    // with its url. Login is therefore gone from the first after main opens, but stays in the
    // second.
    EXPECT_EQ(windows.seen(), (std::pair<std::vector<std::string>, std::vector<std::string>>{
                                  {"main"}, {"login /login", "main /main"}}));
    EXPECT_EQ(SessionService::get_session(app), domain::auth_dm::UserSession::of(stored));

    // The preload and the warm-up finish in the background.
    auto& contracts = app.state().get<state::ContractMetadataState>();
    // Login has already returned when this work ends, so the state is polled. The five seconds are
    // an upper limit, not an expected duration.
    EXPECT_TRUE(vk_test::eventually([&] { return contracts.size() == 2; }, 5s));
    // The query is a JSON array written into a JSON string, so backslashes are escaped twice:
    // KMX\al becomes KMX\\al in the inner array and KMX\\\\al in the outer text. The request is
    // checked after the contracts have arrived, when it must have been recorded.
    EXPECT_EQ(worker->bodies("metadata.contract-list.req"),
              std::vector<std::string>{R"({"data_type":"contract_list","query":"[\"KMX\\\\al\",\"KMX\\\\cu\"]",)"
                                       R"("token":"tok-1"})"});
    auto& strategies = app.state().get<state::StrategyContractState>();
    EXPECT_TRUE(vk_test::eventually([&] { return strategies.snapshot().is_fresh; }, 5s));
    // The group is read only after is_fresh has turned true, since the warm-up may still be
    // running before that.
    EXPECT_EQ(strategies.snapshot().st_group, "G1");
}

TEST_F(SignIn, ARefusedLoginIsKeyedForTheLoginWindowAndStoresNothing) {
    // The raw string needs its own delimiter because the message ends in a bracket followed by a
    // quote, which would close a plain raw string too early.
    worker->answer("auth.login.req",
                   R"j({"ok":false,"error":{"errorCode":"ZELK0001","errorMsg":"ZELK REST error USER0000: )j"
                   R"j(WEB_USER_LOGIN_FAILED (action: none)","errorAction":"CONTACT_SUPPORT","errorKey":"ZELK0001",)j"
                   R"j("errorFields":[{"key":"error_code","value":"USER0000"},)j"
                   R"j({"key":"error_message","value":"WEB_USER_LOGIN_FAILED"}]}})j");
    auto refused = login();
    ASSERT_FALSE(refused);
    // The code stays as the worker sent it while the key gets the suffix userLoginFailed, and the
    // worker's CONTACT_SUPPORT action is dropped. Code and key therefore differ after a wrong user
    // or password.
    EXPECT_EQ(refused.error().error_code, "ZELK0001");
    EXPECT_EQ(refused.error().error_key, "ZELK0001.userLoginFailed");
    EXPECT_FALSE(refused.error().error_action);
    // session_authenticating is reported before the worker's answer is known, so a refused login
    // still shows it; only startup_settled is absent.
    EXPECT_EQ(stages(), (std::vector<std::string>{"adapter_starting", "adapter_ready", "session_authenticating"}));
    expect_nobody_signed_in();
    EXPECT_EQ(windows.seen().first, std::vector<std::string>{"login"});
}

TEST_F(SignIn, TheLoginErrorKeyIsOnlyGivenToAWrongUserOrPassword) {
    using services::auth_services::normalize_zelk_login_error_key;
    // The message and the error_message field are set separately, so a case can put the login
    // failure text in one and leave it out of the other.
    auto rest_error = [](std::string message, std::string field_message) {
        return ApiError::from_code("ZELK0001")
            .with_var("error_code", "USER0000")
            .with_var("error_message", std::move(field_message))
            .with_msg(std::move(message))
            .with_key("ZELK0001");
    };
    // The field holds only "x" here, so the text in the message is enough to get the login key.
    auto by_message = normalize_zelk_login_error_key(rest_error("ZELK REST error USER0000: WEB_USER_LOGIN_FAILED", "x"));
    EXPECT_EQ(by_message.error_key, "ZELK0001.userLoginFailed");
    EXPECT_FALSE(by_message.error_action);
    // USER0000 alone does not earn the login key: with LOCKED in both places the key and the
    // action stay as they were.
    auto other = normalize_zelk_login_error_key(rest_error("ZELK REST error USER0000: LOCKED", "LOCKED"));
    EXPECT_EQ(other.error_key, "ZELK0001");
    EXPECT_TRUE(other.error_action);
    // The outer code has to be ZELK0001 as well; ZELK0002 keeps its key although its error_code
    // field is the same USER0000.
    auto other_code = normalize_zelk_login_error_key(ApiError::from_code("ZELK0002").with_var("error_code", "USER0000"));
    EXPECT_EQ(other_code.error_key, "ZELK0002");
}

TEST_F(SignIn, AWorkerThatNeverAnswersTheLoginFailsItWithinTheLimit) {
    // An empty answer makes the worker stay silent on this subject, so the sign-in has to end by
    // its own time limit, with AU0106 rather than an error from the worker.
    worker->answer("auth.login.req", std::nullopt);
    auto failed = login();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "AU0106");
    EXPECT_EQ(stages().back(), "session_authenticating");
    expect_nobody_signed_in();
}

TEST_F(SignIn, AWorkerThatNeverBecomesReadyFailsBeforeAnythingIsStored) {
    worker->answer("sys.ready.req", std::nullopt);
    auto failed = login();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "ZELK0002");
    EXPECT_EQ(failed.error().error_msg, "Ostrel service is not ready yet. Please retry.");
    // Without an answer to the readiness probe the stages stop at the first one, so neither
    // adapter_ready nor session_authenticating may be reported.
    EXPECT_EQ(stages(), std::vector<std::string>{"adapter_starting"});
    expect_nobody_signed_in();
}

TEST_F(SignIn, AFailedWebSocketFailsTheSignInWithItsErrorAndUndoesIt) {
    struct Case {
        std::string name;
        std::optional<std::chrono::milliseconds> error_after;  // none: no error comes
        std::string code;
    };
    // The case without an error runs second on purpose of the check: by then ZELK0003 has been
    // reported once, and expecting ZELK0002 shows that the earlier error is not given again.
    for (const auto& c : {Case{"error 300 ms later", 300ms, "ZELK0003"}, Case{"no error", std::nullopt, "ZELK0002"}}) {
        // The session fails once the login has been answered, while the products are fetched.
        const auto asked = worker->bodies("metadata.product-list.req").size();
        // The count taken before the thread starts tells this round's product request from those
        // of the round before. The thread uses it and the case by reference; both outlive it,
        // because the jthread joins at the end of each round.
        std::jthread fail([&] {
            vk_test::eventually([&] { return worker->bodies("metadata.product-list.req").size() > asked; }, 5s);
            // The failed status carries a reason but no error to show. The error follows
            // separately, and the sign-in has to wait a while for it.
            ws().update(ConnectionStatus::failed, ConnectionReasonCode::connect_error);
            if (!c.error_after) return;
            std::this_thread::sleep_for(*c.error_after);
            ws().update_error(ApiError::from_code("ZELK0003").with_var("detail", "tls"));
        });
        const auto start = std::chrono::steady_clock::now();
        auto failed = login();
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().error_code, c.code) << c.name;
        // When no error follows, the sign-in gives up after at least 500 ms and falls back to
        // ZELK0002. The other case sends its error after 300 ms, inside that wait, and so gets
        // ZELK0003.
        if (!c.error_after) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms) << c.name;
        }
        // The login itself was answered well in this test, so there was a session to take back,
        // unlike in the tests where the login is refused.
        expect_nobody_signed_in();
        EXPECT_EQ(windows.seen().first, std::vector<std::string>{"login"});
        EXPECT_NE(stages().back(), "startup_settled") << c.name;
    }
}

TEST_F(SignIn, WithoutAnyWebSocketStatusTheSignInSucceedsAfterTwoSeconds) {
    const auto start = std::chrono::steady_clock::now();
    auto session = login();
    ASSERT_TRUE(session);
    // A missing status counts as no failure: the sign-in waits out its two seconds and then
    // succeeds. Only the lower bound is checked, so a slow machine does not break the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(stages().back(), "startup_settled");
}

TEST_F(SignIn, AFailureLeftFromAnEarlierSessionDoesNotFailTheNextSignIn) {
    // The failure is set before login starts, so it belongs to no running sign-in. If it were
    // taken as current, the login would fail before the connected status arrives 300 ms later.
    ws().update(ConnectionStatus::failed, ConnectionReasonCode::auth_failed);
    std::jthread connect([&] {
        std::this_thread::sleep_for(300ms);
        ws().update(ConnectionStatus::connected, std::nullopt);
    });
    auto session = login();
    ASSERT_TRUE(session) << session.error().display_text();
}

TEST_F(SignIn, AFailedProductListUndoesTheSignInAndFailedMappingsAreDropped) {
    ws().update(ConnectionStatus::connected, std::nullopt);
    // The login succeeds and only the product list cannot be read, so MD0004 comes at a point
    // where the session has to be undone.
    worker->answer("metadata.product-list.req", "not json");
    auto failed = login();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "MD0004");
    expect_nobody_signed_in();

    // Good mappings are kept; a failing request afterwards leaves them.
    worker->answer("metadata.product-list.req", product_list);
    // Default-made mappings are enough, because the check below asks only whether mappings are
    // present, not what they hold.
    worker->answer("metadata.enum-mappings.req",
                   R"({"ok":true,"data":)" + json::write_text(vozira_shared::nats::nats_payload::enum_mappings::EnumMappings{}) + "}");
    // This login runs after a failed one in the same app, so it also shows that a failed sign-in
    // gives up its hold; otherwise the answer would be AU0107.
    ASSERT_TRUE(login());
    EXPECT_TRUE(app.state().get<state::BrokerMetadataState>().snapshot().enum_mappings);
}

TEST_F(SignIn, ASecondLoginWhileOneRunsIsRefused) {
    ws().update(ConnectionStatus::connected, std::nullopt);
    // The 400 ms delay keeps the first sign-in open long enough for the second to meet it. The
    // answer names no accounts, which is read as an empty list further down.
    worker->answer("auth.login.req", R"({"ok":true,"data":{"token":"tok-2"}})", 400ms);
    // Declared before the thread that writes it, so that it still exists when the jthread joins,
    // even if an assertion leaves the test early.
    std::optional<vozira_shared::Result<domain::auth_dm::UserSession, ApiError>> first;
    std::jthread running([&] { first = login(); });
    // The first sign-in waits for its answer now.
    ASSERT_TRUE(vk_test::eventually([&] { return worker->bodies("auth.login.req").size() == 1; }, 5s));
    // A different user is refused too, so the limit of one sign-in holds for the whole app and not
    // for each user.
    auto second = login("bob");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().error_code, "AU0107");
    EXPECT_EQ(second.error().error_key, "AU0107.signInInProgress");
    // The result is written by the other thread, so it may be read only after the join.
    running.join();
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE((*first)->trader_accs.empty());
    // Still one request and two created windows, login and main: the refused sign-in neither
    // reached the worker nor opened anything.
    EXPECT_EQ(worker->bodies("auth.login.req").size(), 1u);
    EXPECT_EQ(windows.seen().second.size(), 2u);
}

TEST_F(SignIn, OtherModesSignInLocallyWithoutProgressReports) {
    use_mode("elsewhere");
    // The spaces around the name come back unchanged in the local token, so the name is not
    // trimmed on this path.
    auto session = login(" bob ", "anything");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->token, "local-token- bob ");
    EXPECT_TRUE(session->trader_accs.empty());
    EXPECT_TRUE(stages().empty());
    EXPECT_TRUE(worker->bodies("auth.login.req").empty());
    // A local sign-in yields a session but stores none under the broker, so code that looks there
    // finds nothing in these modes.
    EXPECT_FALSE(sessions().get_broker_instance_session({"zelk", " bob "}));
}

TEST_F(SignIn, TheCommandTableServesLoginAndGetSession) {
    const auto handler = api::command_handler(app, api::program_commands());
    auto query = vk_test::make_call("get_session");
    ASSERT_TRUE(handler(query.invocation));
    // Without a session the command resolves with null instead of being rejected, so a caller has
    // to tell the two results apart by value.
    EXPECT_EQ(query.wait(), vk_test::resolved(R"({"result":null})"));

    use_mode("local");
    // The request is a JSON array, so its values are taken by position: user name first, then
    // password, then the flag.
    auto call = vk_test::make_call(
        "login", *json::read_text<json::JsonValue>(R"({"request":["carol","pw",true]})")->get_if<json::JsonObject>());
    ASSERT_TRUE(handler(call.invocation));
    EXPECT_EQ(call.wait(), vk_test::resolved(R"({"result":{"username":"carol","token":"local-token-carol",)"
                                             R"("trader_accs":[]}})"));
    // After the login, get_session returns the same text as the login itself did, which shows that
    // both commands work on the same stored session.
    auto again = vk_test::make_call("get_session");
    ASSERT_TRUE(handler(again.invocation));
    EXPECT_EQ(again.wait(), vk_test::resolved(R"({"result":{"username":"carol","token":"local-token-carol",)"
                                              R"("trader_accs":[]}})"));
}

// A user's stored workspace "default": "grid" (on top, with dock layouts) and "main" (with
// a window shell and two panels), the restore that reopens them, and a failed open.
class WorkspaceRestore : public SignIn {
protected:
    // The base set-up comes first because the mode and the paths belong to the app it prepares.
    // The files are written before any login, since the sign-in reads them.
    void SetUp() override {
        SignIn::SetUp();
        use_mode("local");
        namespace dtos = infra::persistence::dtos;
        using infra::persistence::open_workspace_repo;
        // The url is built from the label before the label is moved away; in the opposite order it
        // could come out as a bare slash.
        auto window = [](std::string label, std::uint32_t z) {
            dtos::WindowFile w;
            w.url = "/" + label;
            w.label = std::move(label);
            w.z_index = z;
            return w;
        };
        // The files are stored per user, so this name has to match the one the tests sign in with.
        const std::optional<std::string> user = "dana";
        dtos::WorkspaceFile workspace{"default", "Default", {window("grid", 2), window("main", 1)}, {}};
        ASSERT_TRUE(open_workspace_repo<dtos::WorkspaceFile>(app.paths(), user, "default")->persist(workspace));
        dtos::AllWindowsDockviewLayoutFile dock{"default", {{"grid", {"grid", {{"k", json::JsonValue(true)}}}}}, {}};
        ASSERT_TRUE(open_workspace_repo<dtos::AllWindowsDockviewLayoutFile>(app.paths(), user, "default")->persist(dock));
        dtos::AllWindowsWindowShellLayoutFile shells{"default", {{"main", {"main", {"orders", true, false}}}}, {}};
        ASSERT_TRUE(
            open_workspace_repo<dtos::AllWindowsWindowShellLayoutFile>(app.paths(), user, "default")->persist(shells));
        // Each snapshot gives window, layout key, panel id, component and state. Panel b has an
        // empty layout key, and panel c belongs to a window that is not in the workspace, so it
        // must show up nowhere.
        dtos::PanelsStateFile panels{"default",
                                     {{"a", {"main", "grid", "p1", "Orders", {}}},
                                      {"b", {"main", "", "p2", "Fills", {}}},
                                      {"c", {"other", "", "p3", "Depth", {}}}},
                                     {}};
        ASSERT_TRUE(open_workspace_repo<dtos::PanelsStateFile>(app.paths(), user, "default")->persist(panels));
    }
};

TEST_F(WorkspaceRestore, TheLastWorkspaceReopensWithItsLayoutsAndTheLoginWindowCloses) {
    ASSERT_TRUE(login("dana"));
    EXPECT_EQ(windows.seen(), (std::pair<std::vector<std::string>, std::vector<std::string>>{
                                  {"grid", "main"}, {"grid /grid", "login /login", "main /main"}}));
    // Cuts the text from the variable's name up to the first closing bracket with semicolon, which
    // is left out of the result. If the name is absent, substr throws and the test fails.
    auto bootstrap_of = [&](const std::string& label) {
        const auto& globals = windows.created.at(label).page_globals;
        const auto start = globals.find("__WINDOW_BOOTSTRAP__");
        return globals.substr(start, globals.find(");", start) - start);
    };
    // The grid window has a dock layout but no panels or shell, and what it lacks is written as
    // null rather than left out.
    EXPECT_EQ(bootstrap_of("grid"),
              R"(__WINDOW_BOOTSTRAP__ = Object.freeze({"label":"grid","workspaceId":"default",)"
              R"("dockviewLayouts":{"k":true},"dockviewPanels":null,"panelStateMap":null,"windowShellLayout":null})");
    // Only the window's own panels, each under window, layout key and panel id.
    EXPECT_EQ(bootstrap_of("main"),
              R"(__WINDOW_BOOTSTRAP__ = Object.freeze({"label":"main","workspaceId":"default",)"
              R"("dockviewLayouts":null,"dockviewPanels":null,)"
              R"("panelStateMap":{"main::p2":{"componentName":"Fills","panelId":"p2"},)"
              R"("main:grid:p1":{"componentName":"Orders","dockviewKey":"grid","panelId":"p1"}},)"
              R"("windowShellLayout":{"activeMenu":"orders","collapsed":true,"showSidebar":false}})");
}

TEST_F(WorkspaceRestore, AWindowThatCannotOpenFailsTheSignInAndLeavesTheLoginWindow) {
    // Only the creation of grid fails, so main still opens. It stays open beside login when the
    // sign-in fails, while the session is taken back.
    windows.failing.insert("create grid");
    auto failed = login("dana");
    ASSERT_FALSE(failed);
    EXPECT_EQ(windows.seen().first, (std::vector<std::string>{"login", "main"}));
    EXPECT_FALSE(sessions().get_vozira_kelvo_session());
}

TEST_F(WorkspaceRestore, ABootstrapCarriesOnlyWhatTheFilesHoldForTheWindow) {
    // Built by hand with nothing but a workspace id, so every optional part of the result has to
    // stay empty instead of holding an empty layout.
    services::auth_services::WorkspaceRestore restore;
    restore.workspace.workspace_id = "w1";
    auto context = services::auth_services::restored_window_bootstrap(restore, "main");
    EXPECT_EQ(context.label, "main");
    EXPECT_EQ(context.workspace_id, "w1");
    EXPECT_FALSE(context.dockview_layouts || context.window_shell_layout || context.panel_state_map ||
                 context.dockview_panels || context.parent_window);
}

}  // namespace
