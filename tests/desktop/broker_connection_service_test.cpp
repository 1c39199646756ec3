// The broker connection service on a real temporary configuration folder, with a keychain
// in memory and live sessions made up by the test: ids, checks, the user's file after each
// change, and the undo steps when that file cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/fake_credential_backend.hpp"
#include "tests/desktop/run_on_runtime.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using domain::broker_dm::BrokerConnectionSource;
using domain::broker_dm::BrokerConnectionStatus;
using domain::broker_dm::OstrelKind;
using domain::broker_dm::ZelkLoginSource;
using vozira_shared::error::ApiError;
using vozira_shared::error::ErrorCode;
namespace fs = std::filesystem;
namespace json = vozira_shared::json;

// Has to equal the service name under which the credentials store files its entries, or
// keychain_item() would find nothing and the tests expecting no entry would pass for the wrong
// reason.
constexpr std::string_view keychain_service = "com.vozira.kelvo.broker-connections";

using vk_test::run;

ApiError failure(std::string_view code, std::string message) {
    return ApiError::from_code(ErrorCode::unchecked(code)).with_msg(std::move(message));
}

// Live broker sessions as the runtime supervisor would keep them: every call is recorded,
// and a queued failure answers the next disconnect.
class FakeRuntimes final : public BrokerConnectionRuntimes {
public:
    std::vector<std::string> disconnected;
    std::vector<std::string> stopped_workers;
    int disconnect_all_calls = 0;
    // Stays set after it has answered: each disconnect and disconnect_all fails with it until the
    // test resets it.
    std::optional<ApiError> disconnect_failure;

    // The id is taken by value because a coroutine can outlive the caller's string; a copy lives
    // in its own frame.
    boost::asio::awaitable<Result<std::monostate, ApiError>> disconnect(std::string connection_id) override {
        // Recorded before the failure is looked at, so a refused disconnect is listed too.
        disconnected.push_back(connection_id);
        if (disconnect_failure) co_return *disconnect_failure;
        co_return std::monostate{};
    }
    boost::asio::awaitable<Result<std::monostate, ApiError>> disconnect_all() override {
        ++disconnect_all_calls;
        if (disconnect_failure) co_return *disconnect_failure;
        co_return std::monostate{};
    }
    void stop_worker(OstrelKind adapter_kind, const std::string& connection_id) override {
        // The kind is put in front of an id that already begins with it, so connection "cqg-desk"
        // is recorded as "cqg-cqg-desk".
        stopped_workers.push_back(std::string(json::wire_string(adapter_kind)) + "-" + connection_id);
    }
};

// Builds the service on real states and real files, with only the keychain and the live sessions
// faked. The service stands last because it is handed the members above it. No runtime is behind
// the records, so a test that needs a live connection sets one up with mark_connected().
class BrokerConnections : public testing::Test {
protected:
    BrokerConnections() { sessions.set_vozira_kelvo_session({"alice", "local-token-alice", {}}); }

    // User, password and host carry spaces on purpose, so each connection made from this request
    // also depends on the service trimming them. The display name is passed on untouched.
    static BrokerConnectionCreateRequest request(std::string name) {
        BrokerConnectionCreateRequest req;
        req.display_name = std::move(name);
        req.broker_username = " trader ";
        req.broker_password = " s3cret ";
        req.api_endpoint.emplace(" api.cqg.example ", 443);
        req.environment = domain::general_dm::AppEnvironment::demo;
        return req;
    }
    // On failure it reports the error and returns an empty id, so the test goes on and its own
    // comparison fails as well.
    std::string create(std::string name) {
        auto created = service.create_connection(request(std::move(name)));
        EXPECT_TRUE(created) << created.error().display_text();
        return created ? created->connection_id : std::string();
    }

    fs::path user_folder() const { return config.path() / "alice"; }
    fs::path file() const { return user_folder() / "broker_connections.json"; }
    // The ids in the user's file, in their stored order.
    std::vector<std::string> stored_ids() const {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        auto stored = json::read_text<infra::persistence::dtos::BrokerConnectionsFile>(text.str());
        // A file that is missing or cannot be read fails the test here, so an empty result without
        // a failure means a stored list that is really empty.
        EXPECT_TRUE(stored) << text.str();
        std::vector<std::string> ids;
        if (stored)
            for (const auto& c : stored->connections) ids.push_back(c.connection_id);
        return ids;
    }
    std::optional<std::string> keychain_item(const std::string& connection_id) const {
        // Looks into the fake's items directly, so it shows what reached the keychain and not what
        // the credentials store may still remember.
        auto at = keychain->items.find({std::string(keychain_service), "alice::" + connection_id});
        if (at == keychain->items.end()) return std::nullopt;
        return at->second;
    }
    // Nothing can be written below the configuration folder: the user's folder is a file.
    void make_folder_unwritable() {
        // The folder has to go before a plain file can take its name. Creating anything below that
        // file then fails whatever rights the tests run with, which removing write permission
        // would not ensure for root. Whatever was stored for the user before is lost.
        fs::remove_all(user_folder());
        config.write("alice", "not a folder");
    }
    void make_folder_writable() {
        // Brings back an empty folder; a connections file deleted by make_folder_unwritable() does
        // not return.
        fs::remove(user_folder());
        fs::create_directories(user_folder());
    }
    // Sets both places that describe a live connection, the record and the account list, since a
    // disconnect has to clear both. The runtimes are not told, and the file is not written.
    void mark_connected(const std::string& id) {
        connections.update(id, [](state::BrokerConnectionRecord& r) {
            r.status = BrokerConnectionStatus::connected;
            r.enabled = true;
            r.rtt_ms = 12;
            r.discovered_accounts = {"ACC1"};
        });
        accounts.set_source_accounts(BrokerConnectionSource{id, "trader"}, {"ACC1"});
    }

    vk_test::TempFolder config;
    app::AppPaths paths{std::nullopt, std::nullopt, std::nullopt, config.path()};
    state::BrokerConnectionState connections;
    state::TradingAccountState accounts;
    std::shared_ptr<vk_test::FakeCredentialBackend> keychain = std::make_shared<vk_test::FakeCredentialBackend>();
    // Shares the keychain object with the fixture, so failures queued by a test reach the store
    // and its call counts can be read back.
    state::BrokerCredentialsStore credentials{keychain};
    state::SessionState sessions;
    state::BrokerMetadataState broker_metadata;
    state::ContractMetadataState contract_metadata;
    FakeRuntimes runtimes;
    BrokerConnectionService service{
        {connections, accounts, credentials, sessions, broker_metadata, contract_metadata, runtimes, paths}};
};

TEST_F(BrokerConnections, IdsAreSlugsOfTheDisplayNameNumberedOnCollision) {
    struct Case {
        std::string display_name;
        std::string id;
    };
    // Nothing is created in this loop, so the cases cannot collide with one another. White space
    // turns into "-", while other control characters, punctuation such as "#" or "/", letters
    // outside ASCII and malformed bytes are dropped. Pairs of dashes are joined in a single pass:
    // two spaces give "-", but three give "---" and then "--", as in "cqg-a--b". If nothing is
    // left, the id is plain "cqg".
    for (const auto& [name, id] : std::vector<Case>{
             {"My CQG #1", "cqg-my-cqg-1"},
             {"Main  Account", "cqg-main-account"},
             {"a   b", "cqg-a--b"},
             {"__x__", "cqg-x"},
             {"\u65e5\u672c\u8a9e", "cqg"},
             {"\u00dcn\u00efcode \u00d1ame", "cqg-ncode-ame"},
             {"a\u3000b\u00a0c\u2009d", "cqg-a-b-c-d"},
             {"a\tb\nc\x01" "d", "cqg-a-b-cd"},
             {"../../etc/passwd", "cqg-etcpasswd"},
             {"C:\\Users\\x", "cqg-cusersx"},
             {"bad\xff\xfe utf8", "cqg-bad-utf8"},
         })
        EXPECT_EQ(build_unique_connection_id(connections, name), id) << name;

    // The id is not shortened, however long the name.
    const std::string long_name(10'000, 'A');
    EXPECT_EQ(build_unique_connection_id(connections, long_name), "cqg-" + std::string(10'000, 'a'));

    EXPECT_EQ(create("Main"), "cqg-main");
    // Names that differ only in case have the same slug, so the later ones get the first free
    // number, starting at 2.
    EXPECT_EQ(create("main"), "cqg-main-2");
    EXPECT_EQ(create("MAIN"), "cqg-main-3");
    EXPECT_EQ(create("\u00e9\u00e8"), "cqg");
    // This slug is empty too and "cqg" is taken. The prefix "cqg-", the empty slug and "-2"
    // together make "cqg--2".
    EXPECT_EQ(create("\u00e0"), "cqg--2");
    ASSERT_EQ(run(service.remove_connection("cqg-main")).value(), "success");
    EXPECT_EQ(create("Main"), "cqg-main") << "a freed id is taken again";
}

TEST_F(BrokerConnections, CreateKeepsTrimmedValuesThePasswordAndTheFile) {
    // The name ends in an ideographic space (U+3000), which has to be trimmed like the plain ones.
    auto created = service.create_connection(request("  Desk\u3000"));
    ASSERT_TRUE(created) << created.error().display_text();
    // Compared as text, so the order of the members and the explicit nulls are part of what is
    // checked. A new connection is "configured", not "disconnected", and shows its password only
    // as a ready mark.
    EXPECT_EQ(json::write_text(*created),
              R"({"connection_id":"cqg-desk","adapter_kind":"cqg","display_name":"Desk","broker_username":"trader",)"
              R"("api_endpoint":{"ip":"api.cqg.example","port":443},"environment":"demo","credentials_ready":true,)"
              R"("enabled":false,"status":"configured","rtt_ms":null,"discovered_accounts":[],"last_error":null})");
    EXPECT_EQ(connections.get("cqg-desk"), *created);
    EXPECT_EQ(keychain_item("cqg-desk"), "s3cret");

    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    const auto body = text.str();
    // The file holds less than the record: enabled, status, round trip, accounts and last error
    // are live values and are left out. Whatever comes before the list is not compared.
    EXPECT_EQ(body.substr(body.find("\"connections\"")),
              "\"connections\": [\n    {\n      \"connection_id\": \"cqg-desk\",\n      \"adapter_kind\": \"cqg\",\n"
              "      \"display_name\": \"Desk\",\n      \"broker_username\": \"trader\",\n      \"api_endpoint\": {\n"
              "        \"ip\": \"api.cqg.example\",\n        \"port\": 443\n      },\n      \"environment\": \"demo\",\n"
              "      \"credentials_ready\": true\n    }\n  ]\n}");
    EXPECT_EQ(body.find("s3cret"), std::string::npos);
    // Read and write for the owner, nothing for group or others. The mask leaves only the nine
    // permission bits to compare.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BrokerConnections, CreateReportsTheFirstFaultAndKeepsNothing) {
    struct Case {
        std::string what;
        std::function<void(BrokerConnectionCreateRequest&)> change;
        std::string error;
    };
    // Blanks all the other fields, so a case that uses it proves its check runs before theirs.
    const auto no_fields = [](BrokerConnectionCreateRequest& r) {
        r.display_name = r.broker_username = r.broker_password = "";
        r.api_endpoint.reset();
    };
    // Several cases hold more than one fault, and the error expected shows which check is first:
    // the kind before everything, the display name before the remaining fields, the password
    // before the endpoint, the host before the port. A new check has to keep that order, since
    // only the first fault is reported.
    for (const auto& [what, change, error] : std::vector<Case>{
             {"ctp before anything else", [&](auto& r) { no_fields(r), r.adapter_kind = OstrelKind::ctp; },
              R"({"errorCode":"VJ0018","errorMsg":"Ostrel 'ctp' is not supported in VJ yet","errorAction":null,)"
              R"("errorKey":"VJ0018.unsupportedAdapterKind","errorFields":[]})"},
             {"tt", [](auto& r) { r.adapter_kind = OstrelKind::tt; },
              R"({"errorCode":"VJ0018","errorMsg":"Ostrel 'tt' is not supported in VJ yet","errorAction":null,)"
              R"("errorKey":"VJ0018.unsupportedAdapterKind","errorFields":[]})"},
             {"blank display name", [&](auto& r) { no_fields(r), r.display_name = " \u3000\u2028\t"; },
              R"({"errorCode":"VJ0001","errorMsg":"Display name is required","errorAction":null,)"
              R"("errorKey":"VJ0001.displayNameRequired","errorFields":[]})"},
             {"blank user", [](auto& r) { r.broker_username = "\u00a0"; },
              R"({"errorCode":"VJ0001","errorMsg":"Broker username is required","errorAction":null,)"
              R"("errorKey":"VJ0001.brokerUsernameRequired","errorFields":[]})"},
             {"blank password", [](auto& r) { r.broker_password = "\r\n"; r.api_endpoint.reset(); },
              R"({"errorCode":"VJ0014","errorMsg":"Broker password is required","errorAction":null,)"
              R"("errorKey":"VJ0014.brokerPasswordRequired","errorFields":[]})"},
             {"no endpoint", [](auto& r) { r.api_endpoint.reset(); },
              R"({"errorCode":"VJ0016","errorMsg":"CQG WebAPI host and port are required","errorAction":null,)"
              R"("errorKey":"VJ0016.hostPortRequired","errorFields":[]})"},
             {"blank host", [](auto& r) { r.api_endpoint->ip = "\u3000"; r.api_endpoint->port = 0; },
              R"({"errorCode":"VJ0016","errorMsg":"Broker API host is required","errorAction":null,)"
              R"("errorKey":"VJ0016.hostRequired","errorFields":[]})"},
             {"port 0", [](auto& r) { r.api_endpoint->port = 0; },
              R"({"errorCode":"VJ0016","errorMsg":"Broker API port must be greater than 0","errorAction":null,)"
              R"("errorKey":"VJ0016.portInvalid","errorFields":[]})"},
         }) {
        // Starts from a fresh valid request each time, so one case's change cannot leak into the
        // next.
        auto req = request("Desk");
        change(req);
        auto created = service.create_connection(req);
        ASSERT_FALSE(created) << what;
        EXPECT_EQ(json::write_text(created.error()), error) << what;
    }
    sessions.clear_vozira_kelvo_session();
    // The request itself is valid here, so the missing session is the only thing left to refuse.
    // This error carries no errorKey.
    auto anonymous = service.create_connection(request("Desk"));
    ASSERT_FALSE(anonymous);
    EXPECT_EQ(json::write_text(anonymous.error()),
              R"({"errorCode":"VJ_AUTH_REQUIRED","errorMsg":"Vozira Kelvo login is required before persisting )"
              R"(broker connections","errorAction":null,"errorFields":[]})");
    // Covers all the refusals above at once: not one of them may have stored a password, kept a
    // record or even created the user's folder.
    EXPECT_EQ(keychain->calls.set, 0);
    EXPECT_TRUE(connections.all_records().empty());
    EXPECT_FALSE(fs::exists(config.path() / "alice"));
}

TEST_F(BrokerConnections, ANinthConnectionIsRefusedBeforeItsFieldsAreLookedAt) {
    for (int i = 1; i <= 8; ++i) create("Desk " + std::to_string(i));
    // Blank name and no endpoint, yet the limit is what gets reported: the count is checked before
    // the fields.
    auto invalid = request(" ");
    invalid.api_endpoint.reset();
    auto ninth = service.create_connection(invalid);
    ASSERT_FALSE(ninth);
    EXPECT_EQ(ninth.error().error_code, "VJ0002");
    EXPECT_EQ(ninth.error().error_msg, "Maximum broker connection count reached");
    EXPECT_EQ(ninth.error().error_key, "VJ0002.maxConnectionsReached");
    auto ctp = request("Desk 9");
    // The kind is checked even before the count, so a ctp request is refused as unsupported
    // although the list is full.
    ctp.adapter_kind = OstrelKind::ctp;
    EXPECT_EQ(service.create_connection(ctp).error().error_code, "VJ0018");
    EXPECT_EQ(stored_ids().size(), 8u);
    // One password per accepted connection; the two refused requests stored none.
    EXPECT_EQ(keychain->calls.set, 8);
}

TEST_F(BrokerConnections, ACreateTheFileDoesNotTakeIsUndone) {
    make_folder_unwritable();
    auto created = service.create_connection(request("Desk"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().error_code, "PV0002");
    EXPECT_TRUE(connections.all_records().empty());
    EXPECT_EQ(keychain_item("cqg-desk"), std::nullopt);
    // The password was already in the keychain when the file failed, so the undo has to delete it
    // there and also drop the copy the credentials store keeps for the session.
    EXPECT_EQ(keychain->calls.remove, 1);
    EXPECT_EQ(credentials.session_password("alice::cqg-desk"), std::nullopt);

    make_folder_writable();
    // Gets the plain id and not "cqg-desk-2", which shows that the undone attempt left no record
    // behind to collide with.
    EXPECT_EQ(create("Desk"), "cqg-desk");
}

TEST_F(BrokerConnections, APasswordReplacementTheFileDoesNotTakeBringsTheFormerBack) {
    const auto id = create("Desk");
    // Gives the successful save an old error to clear.
    connections.update(id, [](state::BrokerConnectionRecord& r) { r.last_error = "login refused"; });
    auto saved = service.save_password({id, " second "});
    ASSERT_TRUE(saved) << saved.error().display_text();
    EXPECT_TRUE(saved->credentials_ready);
    EXPECT_FALSE(saved->last_error);
    EXPECT_EQ(keychain_item(id), "second");

    // Taken after the second password was saved, so this is the state the refused third one must
    // lead back to.
    const auto before = connections.get(id);
    make_folder_unwritable();
    auto refused = service.save_password({id, "third"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "PV0002");
    EXPECT_EQ(connections.get(id), before);
    EXPECT_EQ(keychain_item(id), "second");
    // Asked through the store as well: a remembered "third" would otherwise be used for the next
    // login although the keychain holds "second".
    EXPECT_EQ(credentials.load_password("alice", id).value(), "second");

    // A connection whose password never reached the keychain loses the new one again.
    state::BrokerConnectionRecord bare = *before;
    bare.connection_id = "cqg-bare";
    bare.credentials_ready = false;
    connections.upsert(bare);
    // The folder is still a plain file, so this save cannot reach the disk either. As reading the
    // former password fails too, there is none to put back, and undoing means deleting the new
    // one.
    keychain->get_failures.push_back(failure("VJ0015", "Broker credential store failed: locked"));
    ASSERT_FALSE(service.save_password({"cqg-bare", "new"}));
    EXPECT_EQ(keychain_item("cqg-bare"), std::nullopt);
    EXPECT_EQ(connections.get("cqg-bare"), bare);
}

TEST_F(BrokerConnections, APasswordForAnUnknownIdTouchesNoKeychain) {
    create("Desk");
    // A copy of the counters after the create, which itself stores a password; the checks below
    // compare with it.
    const auto calls = keychain->calls;
    // Ids are matched exactly: other case, a leading space, an added path or an empty id all count
    // as unknown and are quoted back as given.
    for (const char* id : {"cqg-none", "CQG-DESK", " cqg-desk", "cqg-desk/../x", ""}) {
        auto saved = service.save_password({id, "pw"});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().error_code, "VJ0003");
        EXPECT_EQ(saved.error().error_msg, "Broker connection '" + std::string(id) + "' not found");
        EXPECT_FALSE(saved.error().error_key);
    }
    EXPECT_EQ(keychain->calls.get, calls.get);
    EXPECT_EQ(keychain->calls.set, calls.set);
    // The same call with a known id gets past the lookup and fails on the blank password, so the
    // refusals above were about the ids.
    EXPECT_EQ(service.save_password({"cqg-desk", " "}).error().error_code, "VJ0014");
}

TEST_F(BrokerConnections, DisconnectClearsTheLiveValuesAndAccountsOfThatConnectionOnly) {
    const auto desk = create("Desk");
    const auto other = create("Other");
    mark_connected(desk);
    mark_connected(other);
    // Accounts of the other kind of source are filed under "zelk" and not under the user name.
    // They belong to no broker connection and must survive the disconnect.
    accounts.set_source_accounts(ZelkLoginSource{"alice"}, {"Z1"});
    connections.update(desk, [](state::BrokerConnectionRecord& r) { r.last_error = "old"; });
    broker_metadata.set_enum_mappings({});  // metadata to clear
    // Noted before the disconnect; an unchanged revision afterwards shows that the metadata was
    // left alone.
    const auto metadata_revision = broker_metadata.snapshot().revision;

    auto record = run(service.disconnect_connection(desk));
    ASSERT_TRUE(record) << record.error().display_text();
    EXPECT_EQ(record->status, BrokerConnectionStatus::disconnected);
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(record->rtt_ms);
    EXPECT_TRUE(record->discovered_accounts.empty());
    EXPECT_FALSE(record->last_error);
    EXPECT_EQ(connections.get(desk), *record);
    EXPECT_EQ(runtimes.disconnected, std::vector<std::string>{desk});
    const auto snapshot = accounts.snapshot();
    EXPECT_EQ(snapshot.accounts_by_connection.count(desk), 0u);
    EXPECT_EQ(snapshot.accounts_by_connection.count(other), 1u);
    EXPECT_EQ(snapshot.accounts_by_connection.count("zelk"), 1u);
    // The metadata is shared by the live CQG connections, so it may only be cleared when the last
    // of them goes, which is what the next disconnect does.
    EXPECT_EQ(broker_metadata.snapshot().revision, metadata_revision) << "another CQG connection is still live";

    auto last = run(service.disconnect_connection(other));
    ASSERT_TRUE(last);
    EXPECT_FALSE(broker_metadata.snapshot().enum_mappings) << "nothing live: metadata cleared";
    EXPECT_EQ(broker_metadata.snapshot().revision, 0u) << "a cleared catalogue starts its revision again";
    // This connection was already taken down above, so disconnecting twice succeeds and leaves the
    // same status.
    auto never_connected = run(service.disconnect_connection(desk));
    ASSERT_TRUE(never_connected);
    EXPECT_EQ(never_connected->status, BrokerConnectionStatus::disconnected);
}

// The live session is ended first, and the record and accounts change only once that has worked.
// Otherwise a connection that is still up would be shown as disconnected.
TEST_F(BrokerConnections, ADisconnectTheDriverRefusesLeavesTheRecordAsItWas) {
    const auto desk = create("Desk");
    mark_connected(desk);
    const auto before = connections.get(desk);
    runtimes.disconnect_failure = failure("VJ0004", "No adapter driver registered for 'cqg'");
    auto refused = run(service.disconnect_connection(desk));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "VJ0004");
    EXPECT_EQ(connections.get(desk), before);
    EXPECT_EQ(accounts.snapshot().accounts_by_connection.count(desk), 1u);
    // The refusal is still set, yet the answer is "not found": the id is looked up before the
    // runtimes are asked.
    EXPECT_EQ(run(service.disconnect_connection("cqg-none")).error().error_msg, "Broker connection 'cqg-none' not found");
}

TEST_F(BrokerConnections, RemoveDisconnectsStopsTheWorkerForgetsThePasswordAndRewritesTheFile) {
    const auto desk = create("Desk");
    const auto other = create("Other");
    mark_connected(desk);
    // Removing goes on when the disconnect is refused, unlike disconnect_connection(), which stops
    // there. A connection whose driver is missing can therefore still be deleted.
    runtimes.disconnect_failure = failure("VJ0004", "No adapter driver registered for 'cqg'");
    auto removed = run(service.remove_connection(desk));
    ASSERT_TRUE(removed) << removed.error().display_text();
    EXPECT_EQ(*removed, "success");
    EXPECT_EQ(runtimes.disconnected, std::vector<std::string>{desk});
    EXPECT_EQ(runtimes.stopped_workers, std::vector<std::string>{"cqg-" + desk});
    EXPECT_FALSE(connections.get(desk));
    EXPECT_EQ(keychain_item(desk), std::nullopt);
    EXPECT_EQ(stored_ids(), std::vector<std::string>{other});

    auto unknown = run(service.remove_connection("cqg-none"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().error_code, "VJ0003");
    // Still the one worker from before: an unknown id is refused before anything is stopped.
    EXPECT_EQ(runtimes.stopped_workers.size(), 1u);

    // A keychain failure comes back after the record left; the file still lists it.
    keychain->delete_failures.push_back(failure("VJ0015", "Broker credential store failed: locked"));
    auto kept = run(service.remove_connection(other));
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().error_code, "VJ0015");
    EXPECT_FALSE(connections.get(other));
    EXPECT_EQ(stored_ids(), std::vector<std::string>{other});
}

TEST_F(BrokerConnections, ListIsSortedByNameThenIdBytewise) {
    for (const char* name : {"beta", "Beta", "alpha", "alpha", "\u00e4"}) create(name);
    std::vector<std::string> order;
    for (const auto& r : service.list_connections()) order.push_back(r.connection_id);
    // Upper case sorts before lower case, so "Beta" is first; its id ends in -2 because "beta" was
    // created earlier. The two "alpha" tie and go by id. The last name starts with a byte above
    // ASCII and leaves an empty slug, hence plain "cqg" at the end.
    EXPECT_EQ(order, (std::vector<std::string>{"cqg-beta-2", "cqg-alpha", "cqg-alpha-2", "cqg-beta", "cqg"}));
    // The file is written in the same order as the list is shown.
    EXPECT_EQ(stored_ids(), order);
}

TEST_F(BrokerConnections, TheStoredListLoadsDisconnectedAndADamagedFileFromItsBackup) {
    // No file has been written yet, and that is an empty list, not an error.
    EXPECT_TRUE(service.load_for_username("alice").value().empty());
    const auto desk = create("Desk");
    create("Other");
    // Changes the state only, so loading has to come back with the stored values and none of these
    // live ones.
    mark_connected(desk);
    // The user name is trimmed before it is used as a folder name.
    auto loaded = service.load_for_username(" alice ");
    ASSERT_TRUE(loaded) << loaded.error().display_text();
    ASSERT_EQ(loaded->size(), 2u);
    for (const auto& r : *loaded) {
        EXPECT_EQ(r.status, BrokerConnectionStatus::disconnected);
        EXPECT_FALSE(r.enabled);
        EXPECT_FALSE(r.rtt_ms);
        EXPECT_TRUE(r.discovered_accounts.empty());
        EXPECT_TRUE(r.credentials_ready);
    }

    // Hand-edited with a member given twice: the former file, kept as a backup, is read.
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    std::string edited = text.str();
    // The text is still well-formed JSON. What makes it unreadable is the second "connection_id"
    // in one object, which is refused rather than settled in favour of either value.
    edited.insert(edited.find("\"adapter_kind\""), "\"connection_id\": \"cqg-x\",\n");
    config.write("alice/broker_connections.json", edited);
    auto from_backup = service.load_for_username("alice");
    ASSERT_TRUE(from_backup) << from_backup.error().display_text();
    // The file was written twice: with Desk, then with Desk and Other. The backup is the first of
    // these, so one connection comes back.
    EXPECT_EQ(from_backup->size(), 1u) << "the backup holds the list before the last change";
    EXPECT_TRUE(fs::exists(user_folder() / "broker_connections.json.broken"));

    // With no backup left, the load has to fail instead of returning an empty list, which could be
    // taken for a user without connections. It also shows that the earlier load did not put the
    // backup in the damaged file's place, or this one would succeed.
    for (const auto& entry : fs::directory_iterator(user_folder() / "backup")) fs::remove(entry.path());
    auto without_backup = service.load_for_username("alice");
    ASSERT_FALSE(without_backup);
    EXPECT_EQ(without_backup.error().error_code, "PV0004");
    EXPECT_EQ(std::ifstream(file()).good(), true) << "the damaged file is kept";

    // A user name that would lead out of the configuration folder is refused.
    EXPECT_EQ(service.load_for_username("../bob").error().error_code, "PV0002");
}

TEST_F(BrokerConnections, ReplacingTheListTakesEveryLiveSessionDownFirst) {
    const auto desk = create("Desk");
    mark_connected(desk);
    auto incoming = service.load_for_username("alice").value();
    // Makes two entries with the same id that differ only in their name, to see which one is kept.
    incoming.push_back(incoming.front());
    incoming.back().display_name = "Later twin";

    runtimes.disconnect_failure = failure("VJ0004", "No adapter driver registered for 'cqg'");
    // The live sessions are ended before the list is touched, so a refusal leaves the former
    // connections in place and still connected.
    ASSERT_FALSE(run(service.replace_all_with_runtime_cleanup(incoming)));
    EXPECT_EQ(connections.get(desk)->status, BrokerConnectionStatus::connected) << "nothing replaced";

    // The failure does not clear itself, so the second attempt would be refused as well without
    // this.
    runtimes.disconnect_failure.reset();
    broker_metadata.set_enum_mappings({});  // metadata to clear
    ASSERT_TRUE(run(service.replace_all_with_runtime_cleanup(incoming)));
    // Both attempts count, because the fake notes the call before it fails.
    EXPECT_EQ(runtimes.disconnect_all_calls, 2);
    EXPECT_TRUE(accounts.snapshot().accounts_by_connection.empty());
    ASSERT_EQ(connections.all_records().size(), 1u);
    // Two entries came in and one record is left: for a repeated id the later entry wins.
    EXPECT_EQ(connections.get(desk)->display_name, "Later twin");
    EXPECT_FALSE(broker_metadata.snapshot().enum_mappings) << "metadata cleared";
}

}  // namespace
