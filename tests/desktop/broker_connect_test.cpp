// Connecting broker connections of mode `vj`, with a driver and a keychain made up by the
// test and the user's file on a real temporary folder: the connect command's checks and
// outcomes, what a connected connection brings along (listeners, products, accounts), and
// the sign-in's auto-connect order, skips and progress events.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"
#include "desktop/services/broker_services/broker_connection_connect.hpp"
#include "desktop/services/orders_services/order_service.hpp"
#include "desktop/services/trades_services/trade_fill_service.hpp"
#include "desktop/state/settings_state.hpp"
#include "desktop/state/trade_state.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/session_state.hpp"
#include "tests/desktop/fake_credential_backend.hpp"
#include "tests/desktop/fake_driver.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using domain::broker_dm::BrokerConnectionSource;
using domain::broker_dm::BrokerConnectionStatus;
using vozira_shared::error::ErrorCode;
namespace json = vozira_shared::json;

// Marks the password as ready but stores none: only the fixture's save() puts one in the keychain,
// so a record that is merely upserted claims a password that cannot be found. The broker user is
// derived from the id, e.g. "cqg-main" gives "trader-cqg-main", the name the driver's call log is
// compared with.
BrokerConnectionRecord saved(std::string id, std::string name, OstrelKind kind = OstrelKind::cqg) {
    BrokerConnectionRecord record;
    record.connection_id = std::move(id);
    record.display_name = std::move(name);
    record.adapter_kind = kind;
    record.broker_username = "trader-" + record.connection_id;
    record.api_endpoint.emplace("api.cqg.example", 443);
    record.status = BrokerConnectionStatus::disconnected;
    record.credentials_ready = true;
    return record;
}

// The sign-in's progress event as the pages receive it.
struct ProgressEvent {
    std::string kind;
    domain::auth_dm::LoginStartupStatus status;

    static constexpr std::string_view wire_name = "ProgressEvent";
    // Both members are required, so a payload lacking either does not read as an event and
    // counts_of() reports it instead of comparing default values.
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("kind", &ProgressEvent::kind, Read::required),
                          member("status", &ProgressEvent::status, Read::required)};
    }
};

// The fixture wires the real states and services around the fake driver and keychain. Members are
// initialised in the order they are declared, so a state or service has to stand above whatever
// takes a reference to it; the connector needs nearly all of them and comes last.
class ConnectFlow : public testing::Test {
protected:
    vk_test::TempFolder config_folder;
    vk_test::RecordingEvents events;
    // paths() runs here, while the fixture is still being built, and reads config_folder; the
    // folder therefore has to be declared above the app, and so does the event recorder whose
    // address is passed.
    app::AppHandle app{paths(), nullptr, &events};
    std::shared_ptr<vk_test::FakeCredentialBackend> keychain = std::make_shared<vk_test::FakeCredentialBackend>();
    std::shared_ptr<vk_test::FakeDriver> driver = std::make_shared<vk_test::FakeDriver>();
    // Listeners are started but never run: their subscriptions are another test's matter.
    boost::asio::io_context idle;
    std::unique_ptr<vozira_shared::nats::NatsConnectionManager> bus =
        vozira_shared::nats::NatsConnectionManager::new_disconnected("nats://127.0.0.1:1");

    state::BrokerConnectionState& connections = make<state::BrokerConnectionState>();
    state::TradingAccountState& accounts = make<state::TradingAccountState>();
    state::BrokerCredentialsStore& credentials = add(std::make_shared<state::BrokerCredentialsStore>(keychain));
    state::SessionState& sessions = make<state::SessionState>();
    state::BrokerMetadataState& metadata = make<state::BrokerMetadataState>();
    state::ContractMetadataState& contracts = make<state::ContractMetadataState>();
    state::ModeState& modes = make<state::ModeState>();
    // What a connection's order and fill listeners hand their events to.
    state::OrderState& orders = make<state::OrderState>();
    services::orders_services::OrderAuditService& audit =
        add(std::make_shared<services::orders_services::OrderAuditService>(app, make<state::OrderAuditState>()));
    services::orders_services::OrderAlertService& alerts = add(std::make_shared<services::orders_services::OrderAlertService>(
        app, make<state::OrderAlertState>(), orders, make<state::SettingsState>()));
    // Takes references to the order state and to the audit and alert services, so those three are
    // made first.
    services::orders_services::OrderService& order_updates =
        add(std::make_shared<services::orders_services::OrderService>(app, orders, audit, alerts));
    services::trades_services::TradeFillService& fills =
        add(std::make_shared<services::trades_services::TradeFillService>(make<state::TradeFillState>()));
    services::config_services::GeneralConfigService& config = add(std::make_shared<services::config_services::GeneralConfigService>(modes, app.paths()));
    OstrelRuntimeSupervisor& runtimes = make<OstrelRuntimeSupervisor>();
    BrokerConnectionService& service = add(std::make_shared<BrokerConnectionService>(BrokerConnectionDeps{
        connections, accounts, credentials, sessions, metadata, contracts, runtimes, app.paths()}));
    ConnectionEventListeners& listeners =
        add(std::make_shared<ConnectionEventListeners>(app, *bus, idle.get_executor()));
    BrokerConnectionConnector connector{app, {connections, runtimes, accounts, credentials, metadata, service,
                                              listeners, config}};

    ConnectFlow() {
        // This is the one driver the supervisor gets. Connections of kind cqg find it, while a ctp
        // connection has none to run on.
        runtimes.register_driver(driver);
        // The session's user name decides where things are kept: stored() reads the folder
        // "alice", and keychain entries are named "alice::" plus the connection id.
        sessions.set_vozira_kelvo_session({"alice", "local-token-alice", {}});
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "vj";
        mode.cqg_preload_roots = {"CME"};
        modes.set_mode(mode);
    }

    app::AppPaths paths() const {
        app::AppPaths p;
        p.app_config_dir = config_folder.path();
        return p;
    }
    // The returned reference stays valid only because the app's state keeps its own share of the
    // object; the shared pointer passed in is gone once the call's full expression ends.
    template <class T>
    T& add(std::shared_ptr<T> object) {
        app.state().manage(object);
        return *object;
    }
    template <class T>
    T& make() { return add(std::make_shared<T>()); }

    // A saved connection whose password is stored.
    void save(const BrokerConnectionRecord& record) {
        connections.upsert(record);
        // A failing ASSERT returns from this helper only. The test that called it runs on, with
        // the record in the state but no password behind it.
        ASSERT_TRUE(credentials.save_password("alice", record.connection_id, "pw-" + record.connection_id));
    }
    // Runs the connect command to its end before returning, so a test can look at the states right
    // afterwards without waiting.
    Result<BrokerConnectionRecord, ApiError> connect(const std::string& id) {
        return vk_test::run_task(connector.connect_connection(id));
    }
    std::vector<BrokerConnectionRecord> auto_connect() {
        return vk_test::run_task(connector.auto_connect_loaded_connections_with_deps("alice"));
    }
    // The connections in the user's file, by id.
    std::map<std::string, infra::persistence::dtos::PersistedBrokerConnection> stored() const {
        std::ifstream in(config_folder.path() / "alice" / "broker_connections.json");
        std::stringstream text;
        text << in.rdbuf();
        auto file = json::read_text<infra::persistence::dtos::BrokerConnectionsFile>(text.str());
        std::map<std::string, infra::persistence::dtos::PersistedBrokerConnection> by_id;
        // A missing file reads as empty text and does not parse, so an absent file and a damaged
        // one both give an empty map. Of two entries with the same id, emplace keeps the first.
        if (file)
            for (auto& connection : file->connections) by_id.emplace(connection.connection_id, connection);
        return by_id;
    }
    std::vector<vk_test::RecordingEvents::Sent> progress_events() const {
        std::vector<vk_test::RecordingEvents::Sent> sent;
        // Keeps the order in which the events were sent, which the auto-connect test relies on
        // when it compares them by index.
        for (auto& event : events.sent())
            if (event.topic == "frontend:auth:login-startup") sent.push_back(event);
        return sent;
    }
};

TEST_F(ConnectFlow, ASuccessfulConnectMarksTheConnectionConnectedWithItsAccountsProductsAndFile) {
    save(saved("cqg-main", "Main"));
    auto connected = connect("cqg-main");
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(connected->status, BrokerConnectionStatus::connected);
    EXPECT_TRUE(connected->enabled);
    EXPECT_TRUE(connected->credentials_ready);
    EXPECT_EQ(connected->last_error, std::nullopt);
    EXPECT_EQ(connected->rtt_ms, 1u);
    EXPECT_EQ(connected->discovered_accounts, std::vector<std::string>{"cqg-main"});
    // The command's answer and the record in the state have to be equal in every compared field,
    // so a caller may use either.
    EXPECT_EQ(connections.get("cqg-main"), *connected);

    // The driver had the stored password and the record's broker user; the products of the
    // mode's scope followed the connect.
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"connect cqg-main as trader-cqg-main", "products cqg-main within 1"}));
    // The accounts are filed under the connection id first and the broker user second.
    EXPECT_EQ(accounts.snapshot().accounts_by_connection.at("cqg-main").at("trader-cqg-main"),
              std::vector<std::string>{"cqg-main"});
    const auto products = metadata.snapshot();
    EXPECT_TRUE(products.loading_complete);
    // The key is the exchange, one backslash (escaped here) and the symbol.
    EXPECT_TRUE(metadata.get_product("CME\\cqg-main"));
    EXPECT_EQ(stored().count("cqg-main"), 1u);
}

// Takes the refusals one at a time: unknown id, password not stored, keychain not readable, no
// session. Each must end before the driver is called, which the last line checks for all the
// attempts together.
TEST_F(ConnectFlow, TheCommandsChecksComeBeforeAnyChange) {
    EXPECT_EQ(connect("cqg-none").error().error_msg, "Broker connection 'cqg-none' not found");
    EXPECT_EQ(connect("cqg-none").error().error_code, "VJ0003");

    // A connection whose password is not stored: VJ0014 naming it, and the file says so.
    connections.upsert(saved("cqg-main", "Main"));
    auto missing = connect("cqg-main");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_code, "VJ0014");
    EXPECT_EQ(missing.error().error_msg, "Broker password is not configured for 'Main'");
    EXPECT_FALSE(connections.get("cqg-main")->credentials_ready);
    // A missing password is not a failed connect: the status stays disconnected, and only the
    // ready mark is corrected, both in the state and in the file.
    EXPECT_EQ(connections.get("cqg-main")->status, BrokerConnectionStatus::disconnected);
    EXPECT_FALSE(stored().at("cqg-main").credentials_ready);

    // The record was marked not ready by the attempt above, yet the error expected next is the
    // keychain's own. The command thus asks the keychain again instead of relying on the mark, and
    // a password stored meanwhile would be found.
    keychain->get_failures.push_back(ApiError::from_code(ErrorCode::unchecked("VJ0015")).with_msg("locked"));
    EXPECT_EQ(connect("cqg-main").error().error_msg, "locked");

    sessions.clear_vozira_kelvo_session();
    EXPECT_EQ(connect("cqg-main").error().error_code, "VJ_AUTH_REQUIRED");
    EXPECT_TRUE(driver->calls.empty());
}

TEST_F(ConnectFlow, AFailedConnectMarksTheConnectionFailedAndDropsItsAccounts) {
    save(saved("cqg-main", "Main"));
    // The first connect must succeed, or there would be no accounts to drop and no discovered list
    // to keep when the second one fails.
    ASSERT_TRUE(connect("cqg-main"));
    driver->connect_failure = ApiError::from_code("AU0106").with_var("detail", "no route");
    auto failed = connect("cqg-main");
    ASSERT_FALSE(failed);
    // The caller gets the driver's error unchanged; the record keeps it as text, with the code in
    // brackets and the detail filled into the message.
    EXPECT_EQ(failed.error(), *driver->connect_failure);
    const auto record = *connections.get("cqg-main");
    EXPECT_EQ(record.status, BrokerConnectionStatus::failed);
    EXPECT_FALSE(record.enabled);
    EXPECT_EQ(record.rtt_ms, std::nullopt);
    EXPECT_EQ(record.discovered_accounts, std::vector<std::string>{"cqg-main"});  // kept from before
    EXPECT_EQ(record.last_error, "[AU0106] Failed to serialize adapter login payload: no route");
    EXPECT_TRUE(accounts.snapshot().accounts_by_connection.empty());
}

// A missing driver counts as a failed attempt: the status becomes failed and the reason is kept on
// the record, unlike a missing password, which leaves the status disconnected.
TEST_F(ConnectFlow, AKindWithoutDriverEndsFailedWithVJ0004) {
    save(saved("ctp-main", "Futures", OstrelKind::ctp));
    auto failed = connect("ctp-main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(connections.get("ctp-main")->last_error, "[VJ0004] No adapter driver registered for 'ctp'");
    EXPECT_EQ(connections.get("ctp-main")->status, BrokerConnectionStatus::failed);
}

// An error from the command does not by itself mean that the connection is down. Here the connect
// succeeded and only the product request after it failed, so both the status and the runtime must
// stay live.
TEST_F(ConnectFlow, AProductFailureAfterConnectingLeavesTheConnectionConnectedAndTheLoadingMarkSetBack) {
    save(saved("cqg-main", "Main"));
    driver->products_failure = ApiError::from_code(ErrorCode::unchecked("MD2110"));
    auto result = connect("cqg-main");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "MD2110");
    EXPECT_EQ(connections.get("cqg-main")->status, BrokerConnectionStatus::connected);
    EXPECT_TRUE(runtimes.resolve_driver_and_runtime("cqg-main"));
    EXPECT_TRUE(metadata.snapshot().loading_complete) << "else the product snapshot would never ask again";
}

TEST_F(ConnectFlow, AConnectionRemovedWhileItConnectsIsNotBroughtBackAndItsSessionEnds) {
    save(saved("cqg-main", "Main"));
    // The fake driver calls this hook in the middle of its connect, so the record vanishes after
    // the command's checks have passed but before the outcome is written back.
    driver->while_connecting = [&](const BrokerConnectionRecord&) { connections.remove("cqg-main"); };
    auto result = connect("cqg-main");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "VJ0003");
    EXPECT_EQ(connections.get("cqg-main"), std::nullopt);
    EXPECT_FALSE(runtimes.resolve_driver_and_runtime("cqg-main"));
    // The disconnect has to be the last call: the session that was just opened is closed again,
    // and no products are requested for a connection that is gone.
    EXPECT_EQ(driver->calls.back(), "disconnect cqg-main");
    EXPECT_TRUE(accounts.snapshot().accounts_by_connection.empty());
}

TEST_F(ConnectFlow, TheProductsOfALiveConnectionAreMergedAndReturned) {
    // Nothing is saved under this id yet, and still the answer is "not active" rather than "not
    // found": what counts here is a live runtime, not a record.
    auto inactive = vk_test::run_task(connector.connection_products("cqg-main"));
    ASSERT_FALSE(inactive);
    EXPECT_EQ(inactive.error().error_msg, "Broker connection 'cqg-main' is not active");

    save(saved("cqg-main", "Main"));
    ASSERT_TRUE(connect("cqg-main"));
    // Connecting has already loaded products. Clearing them makes sure that the single product
    // counted below was merged by this request.
    metadata.clear();
    auto products = vk_test::run_task(connector.connection_products("cqg-main"));
    ASSERT_TRUE(products);
    EXPECT_EQ(products->size(), 1u);
    // Without the "within" part seen after a connect: this request is not narrowed to the mode's
    // scope.
    EXPECT_EQ(driver->calls.back(), "products cqg-main");
    EXPECT_EQ(metadata.snapshot().products.size(), 1u);
}

TEST_F(ConnectFlow, AutoConnectGoesByDisplayNameThenIdAndReturnsTheConnectedOnesInThatOrder) {
    // Saved in the order b, a-2, a so that insertion order cannot pass for the sorted one. The two
    // named "A" tie and are settled by id, where "cqg-a" comes before "cqg-a-2" as its prefix.
    save(saved("cqg-b", "B"));
    save(saved("cqg-a-2", "A"));
    save(saved("cqg-a", "A"));
    // Fails this one id only. The connection after it must still be tried, since one failure does
    // not end the run.
    driver->connect_failures.emplace("cqg-a-2", ApiError::from_code("AU0106"));
    const auto connected = auto_connect();
    std::vector<std::string> ids;
    for (const auto& record : connected) ids.push_back(record.connection_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"cqg-a", "cqg-b"}));
    // The log holds connects only: unlike the connect command, auto-connect does not request
    // products.
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"connect cqg-a as trader-cqg-a", "connect cqg-a-2 as trader-cqg-a-2",
                                                       "connect cqg-b as trader-cqg-b"}));
    EXPECT_EQ(connections.get("cqg-a-2")->status, BrokerConnectionStatus::failed);

    // One progress event after each attempt, with the counts as they stood then.
    const auto sent = progress_events();
    // An ASSERT because the lines below index three events.
    ASSERT_EQ(sent.size(), 3u);
    auto counts_of = [](const std::string& payload) {
        auto event = json::read_text<ProgressEvent>(payload);
        EXPECT_TRUE(event) << payload;
        EXPECT_EQ(event->status.stage, domain::auth_dm::LoginStartupStage::connections_connecting);
        return std::tuple{event->status.connected_connections, event->status.failed_connections,
                          event->status.waiting_connections};
    };
    // Connected, failed and waiting add up to the three attempts each time: a connects (1, 0, 2),
    // a-2 fails (1, 1, 1), b connects (2, 1, 0).
    EXPECT_EQ(counts_of(sent[0].payload), (std::tuple{1u, 0u, 2u}));
    EXPECT_EQ(counts_of(sent[1].payload), (std::tuple{1u, 1u, 1u}));
    EXPECT_EQ(counts_of(sent[2].payload), (std::tuple{2u, 1u, 0u}));
}

TEST_F(ConnectFlow, AutoConnectSkipsWithoutProgressWhatHasNoPassword) {
    auto not_ready = saved("cqg-c", "C");
    // The password of cqg-c does get stored by save(), so what keeps it from being tried is the
    // mark alone.
    not_ready.credentials_ready = false;
    save(not_ready);
    connections.upsert(saved("cqg-d", "D"));  // marked ready, but nothing stored
    auto disabled = saved("cqg-e", "E");
    // Being disabled does not hold a connection back: cqg-e is connected like cqg-f.
    disabled.enabled = false;
    save(disabled);
    save(saved("cqg-f", "F"));

    const auto connected = auto_connect();
    EXPECT_EQ(connected.size(), 2u);
    // Four connections but two events: the skipped ones send none, so progress counts attempts and
    // not records.
    EXPECT_EQ(progress_events().size(), 2u);
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"connect cqg-e as trader-cqg-e", "connect cqg-f as trader-cqg-f"}));
    // The skip corrects the false ready mark and leaves a reason on the record, but the status
    // stays disconnected because nothing was attempted.
    const auto skipped = *connections.get("cqg-d");
    EXPECT_FALSE(skipped.credentials_ready);
    EXPECT_EQ(skipped.last_error, "Broker password is not configured for this connection");
    EXPECT_EQ(skipped.status, BrokerConnectionStatus::disconnected);
}

TEST_F(ConnectFlow, AutoConnectSkipsAConnectionWhosePasswordCannotBeRead) {
    auto record = saved("cqg-a", "A");
    connections.upsert(record);
    // Written straight into the fake keychain, past the credentials store, so the password exists
    // and the read has to go to the keychain, where the queued failure is waiting.
    keychain->items[{"com.vozira.kelvo.broker-connections", "alice::cqg-a"}] = "pw";
    keychain->get_failures.push_back(ApiError::from_code(ErrorCode::unchecked("VJ0015")).with_msg("no bus"));
    EXPECT_TRUE(auto_connect().empty());
    EXPECT_TRUE(driver->calls.empty());
    EXPECT_TRUE(progress_events().empty());
    // An unreadable keychain says nothing about whether the password exists, so the whole record
    // must stay as it was, with its ready mark. Only a password known to be missing clears that
    // mark.
    EXPECT_EQ(connections.get("cqg-a"), record);
}

}  // namespace
