/*
 * Carries a sign-in from the typed request to a stored session, and takes it back when a later
 * step fails. `login` admits one attempt at a time and `sign_in` picks the Zelk or the local flow
 * by the configured mode; the flow stores the session, after which `finish` does the work common
 * to both. Failures before the session is stored just return, later ones go through
 * `undo_sign_in`. After a Zelk sign-in the request is kept, so that `relaunch_once` can log in
 * again when the worker ends. The sessions, caches and accounts all live in the application state,
 * reached through `get`.
 */
#include "desktop/services/auth_services/session_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>
#include <vector>

#include "desktop/app/async_runtime.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/auth_services/local_password.hpp"
#include "desktop/services/auth_services/post_login.hpp"
#include "desktop/services/auth_services/trader_caches.hpp"
#include "desktop/services/auth_services/workspace_restore.hpp"
#include "desktop/services/broker_services/broker_connection_connect.hpp"
#include "desktop/services/broker_services/trading_account_service.hpp"
#include "desktop/services/broker_services/worker_stop.hpp"
#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "desktop/services/broker_services/zelk_event_listeners.hpp"
#include "desktop/services/broker_services/zelk_service.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/first_of.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using domain::auth_dm::LoginStartupStatus;
using domain::auth_dm::Session;
using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using vozira_shared::utils::equals_ignoring_ascii_case;

namespace {

constexpr vozira_shared::utils::Logger auth_log{"vozira_kelvo::services::auth_services"};
constexpr std::string_view zelk_adapter = "zelk";

template <class T>
T& get(app::AppHandle& app) {
    return app.state().get<T>();
}

// Clears the flag it set when the sign-in ends, however it ends.
class SignInTurn {
public:
    // `exchange` sets the flag and returns its former value in one step: the first attempt reads
    // false and takes the turn, a second one reads true and does not. The second's destructor then
    // leaves the flag alone, as it still belongs to the first.
    explicit SignInTurn(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
    ~SignInTurn() {
        if (taken_) flag_.store(false);
    }
    // A copy would clear the flag when it is destroyed, while the original's sign-in is still
    // running.
    SignInTurn(const SignInTurn&) = delete;
    SignInTurn& operator=(const SignInTurn&) = delete;
    explicit operator bool() const { return taken_; }

private:
    std::atomic<bool>& flag_;
    bool taken_;
};

// What the worker told after the login; `settle_zelk_session` moves it into the broker metadata
// state. Without `enum_mappings` that state's mappings are left untouched.
struct MetadataSnapshot {
    std::vector<ostrel::Product> products;
    std::optional<EnumMappings> enum_mappings;
};

// Every cache holding a trader's data, emptied when another session is stored or one is
// taken back, so one trader's data never reaches the next.
void empty_trader_caches(app::AppHandle& app) {
    empty_broker_caches(app);
    get<general_services::DockviewManager>(app).clear_cache();
    get<general_services::PanelStateManager>(app).clear_cache();
    get<window_services::WindowShellManager>(app).empty_cache();
}

// A sign-in that failed after its session was stored leaves nobody signed in: the sessions,
// the trader accounts and the caches go, and the Zelk worker, whose back-end session and
// WebSocket belong to the failed sign-in, is stopped (the next sign-in starts it again).
void undo_sign_in(app::AppHandle& app, const std::string& username, bool zelk) {
    auto& sessions = get<state::SessionState>(app);
    sessions.clear_vozira_kelvo_session();
    if (zelk) {
        const auto identity = broker_services::ZelkService::zelk_broker_identity();
        // Adapter and user name together are the key under which `zelk_flow` stored this session.
        // The local flow stores none, so the whole block is for Zelk alone.
        sessions.remove_broker_instance_session({identity.adapter, username});
        get<broker_services::TradingAccountService>(app).clear_zelk_source(username);
        get<broker_services::BrokerWorkerSupervisor>(app).stop_worker(identity.adapter, identity.instance);
    }
    empty_trader_caches(app);
    close_trader_alerts(app);
    auth_log.warn("[login] Sign-in of '" + username + "' failed after its session was stored; session cleared.");
}

asio::awaitable<Result<UserSession, ApiError>> local_flow(app::AppHandle& app, const LoginRequest& request,
                                                          SignInThrottle& throttle) {
    // Asked before the hash is computed, so an attempt within the pause costs neither a worker
    // thread nor the hashing memory.
    if (auto wait = throttle.refusal(request.username)) co_return std::move(*wait);
    const auto& paths = app.paths();
    // Hashing blocks for a while and so runs off the runtime's threads. The captured references
    // hold because `login` owns the request in its own frame until this flow has returned.
    auto refused = co_await app::run_blocking(
        [&paths, &request] { return check_local_password(paths, request.username, request.password); });
    // Every attempt that was let through is recorded, the successful one too: that is what clears
    // the name's earlier failures.
    throttle.record(request.username, refused);
    if (refused) co_return std::move(*refused);
    Session session{request.username, "local-token-" + request.username, {}};
    // Reached only with an accepted password, so a refused attempt leaves the present session and
    // its caches as they were.
    empty_trader_caches(app);
    get<state::SessionState>(app).set_vozira_kelvo_session(session);
    load_trader_alerts(app, request.username);
    auth_log.info("🔑 User '" + request.username + "' logged in with local session.");
    co_return UserSession::of(session);
}

// `request` to the Zelk worker; BW0006 at once should the worker end meanwhile, or `code`
// when no answer came within `limit` (the bus client alone would wait far longer for a
// worker that never answers).
template <class T>
asio::awaitable<Result<T, ApiError>> within(app::AppHandle& app, std::chrono::milliseconds limit,
                                            asio::awaitable<Result<T, ApiError>> request,
                                            vozira_shared::error::ErrorCode code) {
    const auto zelk = broker_services::ZelkService::zelk_broker_identity();
    // An awaitable does not run until it is awaited, so the request starts inside the race below
    // and the time limit covers all of it.
    auto answer = broker_services::unless_worker_stops(get<broker_services::BrokerWorkerSupervisor>(app),
                                                       broker_services::worker_key(zelk.adapter, zelk.instance),
                                                       std::move(request));
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await vozira_shared::utils::first_of(std::move(answer), timer.async_wait(asio::use_awaitable));
    // Index 1 is the timer, index 0 the answer, in the order given to `first_of`. The text shows
    // whole seconds: a limit of 1500 ms reads as "1 s".
    if (outcome.index() == 1)
        co_return ApiError::from_code(code).with_var(
            "detail", "the broker worker did not answer within " + std::to_string(limit.count() / 1000) + " s");
    co_return std::move(std::get<0>(outcome));
}

asio::awaitable<Result<ostrel::LoginSuccess, ApiError>> request_adapter_login(app::AppHandle& app,
                                                                               const LoginRequest& request,
                                                                               std::chrono::milliseconds limit) {
    auto endpoints = get<broker_services::ZelkService>(app).resolve_adapter_endpoints();
    if (!endpoints) co_return std::move(endpoints).error();
    auto subjects = broker_services::default_broker_subjects(get<config_services::GeneralConfigService>(app));
    if (!subjects) co_return std::move(subjects).error();
    auto client = get<vozira_shared::nats::NatsConnectionManager>(app).ensure_client();
    if (!client) co_return std::move(client).error();
    // `client`, `subjects` and `body` stay in this frame until the wait at the end is over, so the
    // request, which starts only there, can still use them.
    const ostrel::AuthLoginRequest body{
        request.username, request.password,
        ostrel::AuthLoginMeta{std::string(vozira_shared::json::wire_string(endpoints->first))}};
    auto login = vozira_shared::nats::request_ack<ostrel::LoginSuccess>(*client, subjects->auth_login(), body, "AU0106",
                                                                        "AU0108");
    // Running out of time gives AU0106, the same code `request_ack` receives as its first one.
    co_return co_await within(app, limit, std::move(login), "AU0106");
}

using SubjectOf = std::string (vozira_shared::nats::BrokerSubjects::*)() const;

// Sends one metadata query and waits for its answer. The subject is passed as a member function
// because the `BrokerSubjects` object to call it on exists only once the adapter context has been
// prepared.
template <class Reply>
asio::awaitable<Result<Reply, ApiError>> request_metadata(app::AppHandle& app, std::string data_type,
                                                          SubjectOf subject_of,
                                                          vozira_shared::error::ErrorCode reply_code,
                                                          std::chrono::milliseconds limit) {
    // The token for the query comes out of this context, which is built from the session state;
    // the session must therefore be stored before any metadata is requested, as `zelk_flow` does.
    auto context = broker_services::prepare_adapter_context(get<state::SessionState>(app),
                                                            get<config_services::GeneralConfigService>(app));
    if (!context) co_return std::move(context).error();
    auto client = get<vozira_shared::nats::NatsConnectionManager>(app).ensure_client();
    if (!client) co_return std::move(client).error();
    const auto subject = (context->subjects.*subject_of)();
    const ostrel::GetMetaDataRequest query{std::move(data_type), std::nullopt, context->token};
    auto metadata = vozira_shared::nats::request_ack<Reply>(*client, subject, query, "MD0001", reply_code);
    co_return co_await within(app, limit, std::move(metadata), "MD0001");
}

// The products (a failure ends the sign-in), then the enumeration mappings (a failure only
// leaves them out).
asio::awaitable<Result<MetadataSnapshot, ApiError>> request_adapter_metadata_snapshot(app::AppHandle& app,
                                                                                      std::chrono::milliseconds limit) {
    using vozira_shared::nats::BrokerSubjects;
    // The two requests run one after the other, each with its own limit, so a silent worker can
    // hold this up for twice `limit` at the most. Each awaitable is named before it is awaited,
    // for the reason given in `zelk_flow`.
    auto product_request = request_metadata<std::vector<ostrel::Product>>(
        app, "product_list", &BrokerSubjects::product_list, "MD0004", limit);
    auto products = co_await std::move(product_request);
    if (!products) co_return std::move(products).error();
    auto mappings_request =
        request_metadata<EnumMappings>(app, "enum_mappings", &BrokerSubjects::enum_mappings, "MD0006", limit);
    auto mappings = co_await std::move(mappings_request);
    MetadataSnapshot snapshot{std::move(products).value(), std::nullopt};
    if (mappings) snapshot.enum_mappings = std::move(mappings).value();
    co_return snapshot;
}

std::string reason_text(const state::WsTerminalSnapshot& terminal) {
    return vozira_shared::json::debug_text(terminal.reason_code);
}

}  // namespace

// Gives the one rejection that means a failed user login its own message key and drops the
// suggested action; other errors pass through unchanged. The rejection is recognised by its fields
// or, where those are absent or differ, by the text of the message.
ApiError normalize_zelk_login_error_key(ApiError error) {
    if (error.error_code != "ZELK0001") return error;
    // Returns a pointer into `error` itself, to the first field of that key, or null. The pointers
    // must not be used once `error` is moved from at the end.
    auto first = [&](std::string_view key) -> const std::string* {
        for (const auto& field : error.error_fields)
            if (field.key == key) return &field.value;
        return nullptr;
    };
    const auto* code = first("error_code");
    const auto* message = first("error_message");
    // Both fields must match: USER0000 with another message is not taken for a failed login.
    const bool by_fields = code && *code == "USER0000" && message && *message == "WEB_USER_LOGIN_FAILED";
    const bool by_message = error.error_msg.find("ZELK REST error USER0000: WEB_USER_LOGIN_FAILED") != std::string::npos;
    if (!by_fields && !by_message) return error;
    return std::move(error).with_key("ZELK0001.userLoginFailed").without_action();
}

// Only the stage `adapter_starting` lists the adapter as starting; with any other stage,
// `session_authenticating` and `startup_settled` included, it is listed as ready.
void emit_zelk_login_startup_status(app::AppHandle& app, LoginStartupStage stage, std::string_view adapter) {
    LoginStartupStatus status;
    status.stage = stage;
    (stage == LoginStartupStage::adapter_starting ? status.adapters_starting : status.adapters_ready)
        .emplace_back(adapter);
    outbound_events::EmitLoginStartupManager::emit_status(app, std::move(status));
}

std::optional<UserSession> SessionService::get_session(app::AppHandle& app) {
    auto session = get<state::SessionState>(app).get_vozira_kelvo_session();
    if (!session) return std::nullopt;
    return UserSession::of(*session);
}

// The request is taken by value on purpose: the steps below hold references to it across their
// waits, and this frame keeps it alive until they are done.
asio::awaitable<Result<UserSession, ApiError>> SessionService::login(app::AppHandle& app, LoginRequest request) {
    // Lives in the coroutine's frame, so the turn lasts through every suspension of `sign_in` and
    // ends on each way out. A second attempt meanwhile is refused at once instead of being queued.
    const SignInTurn turn(signing_in_);
    if (!turn)
        co_return ApiError::from_code("AU0107")
            .with_var("detail", "a sign-in is already in progress")
            .with_key("AU0107.signInInProgress");
    co_return co_await sign_in(app, request);
}

asio::awaitable<Result<UserSession, ApiError>> SessionService::sign_in(app::AppHandle& app,
                                                                      const LoginRequest& request) {
    auto mode = get<config_services::GeneralConfigService>(app).get_mode();
    if (!mode) co_return std::move(mode).error();
    const bool zelk = equals_ignoring_ascii_case(mode->mode_id, "zelk");
    const bool vj = equals_ignoring_ascii_case(mode->mode_id, "vj");
    auth_log.info("[login] Signing in '" + request.username + "' in mode '" + mode->mode_id + "'.");
    // Only the chosen flow is created, and it starts at the `co_await`. Mode `vj` takes the local
    // flow as well and differs in restoring broker connections in `finish`.
    auto flow = zelk ? zelk_flow(app, request) : local_flow(app, request, throttle_);
    auto signed_in = co_await std::move(flow);
    // No undo here: a flow that fails has stored nothing or has already taken it back itself.
    if (!signed_in) co_return signed_in;
    // The former trader's request goes as soon as another sign-in has succeeded, but not when one
    // fails. Until `keep_sign_in` below, a pending relaunch finds nothing to sign in with.
    forget_sign_in();
    if (auto finished = co_await finish(app, request, vj); !finished) {
        // Connections the restore brought back must not live on for a trader who is not
        // signed in.
        if (vj) {
            if (auto ended = co_await end_broker_connections(app); !ended)
                auth_log.warn("[login] Ending the restored broker connections failed: " +
                              vozira_shared::json::debug_text(ended.error()));
        }
        undo_sign_in(app, request.username, zelk);
        co_return std::move(finished).error();
    }
    // Kept last, so a sign-in that `finish` turned down is never repeated by a relaunch.
    if (zelk) keep_sign_in(request);
    co_return signed_in;
}

// Keeps the whole request, password included, because a restarted worker has no session and must
// be logged in anew. The relaunch record of the Zelk worker is reset with it, so the new sign-in
// does not inherit an earlier one's.
void SessionService::keep_sign_in(const LoginRequest& request) {
    std::lock_guard lock(kept_lock_);
    kept_ = request;
    const auto zelk = broker_services::ZelkService::zelk_broker_identity();
    relaunches_.reset(broker_services::worker_key(zelk.adapter, zelk.instance));
}

void SessionService::forget_sign_in() {
    std::lock_guard lock(kept_lock_);
    kept_.reset();
}

// Hands out a copy, so no caller holds the lock or a reference into `kept_` while it waits for the
// worker.
std::optional<LoginRequest> SessionService::kept_sign_in() const {
    std::lock_guard lock(kept_lock_);
    return kept_;
}

// Brings the Zelk worker back after it ended under a signed-in trader. Other workers are ignored,
// and so is an end during a sign-in, which learns of it through its own pending request and
// reports it to the trader.
void SessionService::relaunch_ended_worker(app::AppHandle& app, const std::string& key) {
    const auto zelk = broker_services::ZelkService::zelk_broker_identity();
    if (key != broker_services::worker_key(zelk.adapter, zelk.instance) || signing_in_.load()) return;
    // The callbacks hold `this` and `app` by reference, so both must outlive the relaunch.
    // `start_again` is a coroutine whose captures live in the lambda object, not in its frame, so
    // the plan must also stay alive while it runs.
    broker_services::RelaunchPlan plan{
        .wanted = [this] { return kept_sign_in().has_value(); },
        .start_again = [this, &app]() -> asio::awaitable<Result<std::monostate, ApiError>> {
            // A copy in this frame: a logout may reset `kept_` while `relaunch_once` is waiting
            // with a reference to the request. With nothing kept there is nothing to restart,
            // which counts as success.
            const auto request = kept_sign_in();
            if (!request) co_return std::monostate{};
            co_return co_await relaunch_once(app, *request);
        },
        .show = [&app](ostrel::WorkerRelaunch relaunch) { broker_services::show_worker_relaunch(app, relaunch); },
    };
    relaunches_.relaunch(get<broker_services::BrokerWorkerSupervisor>(app), key, std::move(plan));
}

// Repeats the worker start and the login of `zelk_flow` for the same trader. Caches and alerts are
// left alone and no startup stages are shown, because the trader never signed out.
asio::awaitable<Result<std::monostate, ApiError>> SessionService::relaunch_once(app::AppHandle& app,
                                                                               const LoginRequest& request) {
    auto& config = get<config_services::GeneralConfigService>(app);
    broker_services::ZelkReadiness readiness{get<broker_services::BrokerWorkerSupervisor>(app), config,
                                             get<broker_services::ZelkService>(app),
                                             get<vozira_shared::nats::NatsConnectionManager>(app), timings_.readiness};
    auto ready = co_await broker_services::ensure_ostrel_zelk_ready(std::move(readiness));
    if (!ready) co_return std::move(ready).error();
    auto login = co_await request_adapter_login(app, request, timings_.worker_reply_limit);
    if (!login) co_return std::move(login).error();
    const auto zelk = broker_services::ZelkService::zelk_broker_identity();
    // Signed out meanwhile: neither the session nor its worker is kept.
    if (!kept_sign_in()) {
        get<broker_services::BrokerWorkerSupervisor>(app).stop_worker(zelk.adapter, zelk.instance);
        co_return std::monostate{};
    }
    // The new token replaces the old one both in the broker session and in the program's own
    // session. An answer without user details gives an empty account list, which is then synced as
    // such.
    Session session{request.username, std::move(login->token),
                    login->user_details ? login->user_details->trader_accs : std::vector<std::string>{}};
    auto& sessions = get<state::SessionState>(app);
    sessions.set_broker_instance_session({zelk.adapter, request.username}, session);
    sessions.set_vozira_kelvo_session(session);
    get<broker_services::TradingAccountService>(app).sync_zelk_source(request.username, session.trader_accs);
    co_return std::monostate{};
}

// Starts the worker, logs in through it, stores the session and waits for the session to settle,
// announcing each stage to the login window on the way.
asio::awaitable<Result<UserSession, ApiError>> SessionService::zelk_flow(app::AppHandle& app,
                                                                        const LoginRequest& request) {
    auto& config = get<config_services::GeneralConfigService>(app);
    auto identity = config.broker_identity();
    if (!identity) co_return std::move(identity).error();
    emit_zelk_login_startup_status(app, LoginStartupStage::adapter_starting, identity->adapter);
    // Arguments of a co_await are named, never temporaries: GCC 12 destroys a temporary
    // there twice.
    broker_services::ZelkReadiness readiness{get<broker_services::BrokerWorkerSupervisor>(app), config,
                                             get<broker_services::ZelkService>(app),
                                             get<vozira_shared::nats::NatsConnectionManager>(app), timings_.readiness};
    auto ready = co_await broker_services::ensure_ostrel_zelk_ready(std::move(readiness));
    if (!ready) co_return std::move(ready).error();
    emit_zelk_login_startup_status(app, LoginStartupStage::adapter_ready, identity->adapter);
    emit_zelk_login_startup_status(app, LoginStartupStage::session_authenticating, identity->adapter);

    // Failures the worker reported before this login belong to an earlier session.
    const auto failures_before = get<state::BrokerWsStatusState>(app).failure_count();
    auto login = co_await request_adapter_login(app, request, timings_.worker_reply_limit);
    if (!login) co_return normalize_zelk_login_error_key(std::move(login).error());

    Session session{request.username, std::move(login->token),
                    login->user_details ? login->user_details->trader_accs : std::vector<std::string>{}};
    // Only after the worker accepted the login, and before the new session is stored: a refused
    // login costs the present trader nothing, and the new one starts with empty caches.
    empty_trader_caches(app);
    auto& sessions = get<state::SessionState>(app);
    sessions.set_broker_instance_session({identity->adapter, request.username}, session);
    sessions.set_vozira_kelvo_session(session);
    get<broker_services::TradingAccountService>(app).sync_zelk_source(request.username, session.trader_accs);
    load_trader_alerts(app, request.username);
    auth_log.info("🔑 Broker session for '" + request.username + "' set.");
    auth_log.info("✅ ZELK Authentication successful. Requesting initial product list...");

    // The session has to be stored by now, since the metadata requests take their token from it.
    // `sign_in` does not undo a failed flow, so a failure here must be undone on the spot.
    if (auto settled = co_await settle_zelk_session(app, failures_before); !settled) {
        undo_sign_in(app, request.username, true);
        co_return std::move(settled).error();
    }
    co_return UserSession::of(session);
}

asio::awaitable<Result<std::monostate, ApiError>> SessionService::settle_zelk_session(app::AppHandle& app,
                                                                                     std::uint64_t failures_before) {
    auto snapshot = co_await request_adapter_metadata_snapshot(app, timings_.worker_reply_limit);
    if (!snapshot) co_return std::move(snapshot).error();
    auth_log.info("✅ Initial product list received.");
    auto& metadata = get<state::BrokerMetadataState>(app);
    // Passed without a move, as the contract preload below still needs the products.
    metadata.set_products(snapshot->products);
    if (snapshot->enum_mappings) metadata.set_enum_mappings(std::move(*snapshot->enum_mappings));
    auth_log.info("✅ Broker metadata state populated for ZELK.");

    trigger_contract_preload_after_products_ready(app, snapshot->products);
    // Neither background task is awaited, so the sign-in does not wait for them; they may still be
    // running after it has returned and need `app` to live on.
    asio::co_spawn(app::async_runtime(), warm_strategy_contract_cache_background(app), asio::detached);
    co_return co_await await_ws_status(app, failures_before);
}

// Waits for the worker's WebSocket to report. Connected ends the sign-in well, and so does silence
// until the time is up; only a failure newer than this login ends it with an error.
asio::awaitable<Result<std::monostate, ApiError>> SessionService::await_ws_status(app::AppHandle& app,
                                                                                 std::uint64_t failures_before) {
    const auto& ws = get<state::BrokerWsStatusState>(app);
    auto fresh = [failures_before](const state::WsTerminalSnapshot& terminal) {
        // With `failures_before` = 3 a failure numbered 3 is passed over and one numbered 4
        // counts. A failure without a number is taken as 0 and so never counts.
        return terminal.status != state::ConnectionStatus::failed || terminal.failure_seq.value_or(0) > failures_before;
    };
    const auto status_wait = timings_.ws_status_wait;
    // The wait blocks its thread, so it must not run on the runtime's own. `ws` is captured by
    // reference and belongs to the application state.
    auto terminal =
        co_await app::run_blocking([&ws, fresh, status_wait] { return ws.wait_for_connected_or_failed(status_wait, fresh); });
    if (!terminal) {
        auth_log.warn("⚠️ Timed out waiting for ZELK websocket status after login (2s); proceeding without explicit "
                      "WS Connected signal");
        emit_zelk_login_startup_status(app, LoginStartupStage::startup_settled, zelk_adapter);
        co_return std::monostate{};
    }
    if (terminal->status == state::ConnectionStatus::connected) {
        emit_zelk_login_startup_status(app, LoginStartupStage::startup_settled, zelk_adapter);
        auth_log.info("✅ ZELK websocket reported Connected status after login (reason_code=" + reason_text(*terminal) +
                      ")");
        co_return std::monostate{};
    }
    auth_log.warn("❌ ZELK websocket reported Failed status after login (reason_code=" + reason_text(*terminal) +
                  "), aborting finalize_post_login");
    // The failed status may come before the error that explains it, so the error of this very
    // failure is given a short while to arrive. If it does not, the general ZELK0002 is returned
    // instead.
    const auto failure = terminal->failure_seq.value_or(0);
    const auto error_wait = timings_.ws_error_wait;
    auto error = co_await app::run_blocking([&ws, failure, error_wait] { return ws.wait_for_error(failure, error_wait); });
    if (error) co_return std::move(*error);
    co_return ApiError::from_code("ZELK0002");
}

// The part of a sign-in that both flows share, run with the session already stored. The first
// failing step ends it, and `sign_in` then takes the session back.
asio::awaitable<Result<std::monostate, ApiError>> SessionService::finish(app::AppHandle& app,
                                                                        const LoginRequest& request,
                                                                        bool restore_connections) {
    if (auto meta = get<window_services::WorkspaceManager>(app).load_meta(); !meta) co_return meta;
    const auto preferences = normalized_login_preferences(request);
    // The password is passed separately because `preferences` holds it only when the trader asked
    // to be remembered.
    if (auto remembered = persist_login_preferences(app, preferences, request.password); !remembered)
        co_return remembered;
    if (restore_connections) {
        auto& connector = get<broker_services::BrokerConnectionConnector>(app);
        // A failure may leave some connections restored; `sign_in` ends them before it undoes the
        // session.
        if (auto restored = co_await connector.load_for_username(request.username); !restored) co_return restored;
    }
    co_return co_await finalize_post_login(app, request.username);
}

}  // namespace vozira_kelvo::services::auth_services
