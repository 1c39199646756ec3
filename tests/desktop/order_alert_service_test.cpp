// The order alerts at work: their file form and its strict reading, the coalescing writer,
// the watch of each outright action, the time-outs, the trader's file read at sign-in and
// emptied at logout, what the trader dismissed written before the answer (a killed program
// loses none of it), and the limits that bound the file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/services/orders_services/order_alert_service.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
namespace dm = domain::trade_dm;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace enums = vozira_shared::nats::nats_payload::order_enums;
using services::orders_services::AlertPersistWriter;
using services::orders_services::OrderAlertService;
using std::chrono::seconds;

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr std::string_view watching_alert =
    R"({"alertId":"submit:client_order_id:X:1000:0","action":"submit","status":"watching",)"
    R"("matchKey":"client_order_id","matchValue":"X","createdAtMs":1000,"deadlineMs":4000})";

std::string snapshot_text(std::string_view alert, std::string_view last_seq = "0", std::string_view seq = "0") {
    return R"({"lastSeq":)" + std::string(last_seq) + R"(,"alerts":[{"seq":)" + std::string(seq) + R"(,"alert":)" +
           std::string(alert) + "}]}";
}

std::string with(std::string_view alert, std::string_view from, std::string_view to) {
    std::string text(alert);
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(OrderAlertRecords, WriteAllEighteenMembersAndReadOnlyTheStrictForm) {
    auto read = json::read_text<dm::OrderAlertSnapshot>(snapshot_text(watching_alert));
    ASSERT_TRUE(read) << read.error().full_text();
    EXPECT_EQ(json::write_text(read->alerts[0].alert),
              R"({"alertId":"submit:client_order_id:X:1000:0","action":"submit","status":"watching",)"
              R"("matchKey":"client_order_id","matchValue":"X","clientOrderId":null,"originalOrderId":null,)"
              R"("account":null,"symbol":null,"side":null,"orderType":null,"createdAtMs":1000,"deadlineMs":4000,)"
              R"("triggeredAtMs":null,"acknowledgedAtMs":null,"resolvedAtMs":null,"resolveReason":null,)"
              R"("latestStatus":null})");
    EXPECT_TRUE(json::read_text<dm::OrderAlertSnapshot>(
        snapshot_text(with(watching_alert, R"("deadlineMs":4000)", R"("deadlineMs":4000,"extra":[1])"))));

    struct Refused {
        std::string text;
        std::string why;
    };
    const std::vector<Refused> refused{
        {snapshot_text(with(watching_alert, "\"watching\"", "\"Active\"")), "an enumeration in another case"},
        {snapshot_text(with(watching_alert, R"(,"deadlineMs":4000)", "")), "a missing deadline"},
        {snapshot_text(with(watching_alert, R"("deadlineMs":4000)", R"("deadlineMs":4000,"deadlineMs":5000)")),
         "a repeated member"},
        {snapshot_text(with(watching_alert, R"("createdAtMs":1000)", R"("createdAtMs":-1)")), "a negative time"},
        {snapshot_text(with(watching_alert, R"("createdAtMs":1000)", R"("createdAtMs":1000.5)")), "a fractional time"},
        {snapshot_text(with(watching_alert, R"("matchValue":"X")", R"("matchValue":7)")), "a number for text"},
        {snapshot_text(watching_alert, "-1"), "a negative lastSeq"},
        {snapshot_text(watching_alert, "0", "0.5"), "a fractional seq"},
        {R"({"alerts":[]})", "no lastSeq"},
    };
    for (const auto& r : refused) EXPECT_FALSE(json::read_text<dm::OrderAlertSnapshot>(r.text)) << r.why;
}

dm::OrderAlertSnapshot numbered(std::uint64_t last_seq) { return {last_seq, {}}; }

TEST(AlertPersistWriter, KeepsTheNewestSnapshotAndNeverWritesAnOlderOne) {
    services::orders_services::PendingSnapshots pending;
    services::orders_services::keep_latest_snapshot(pending, "a", numbered(5));
    services::orders_services::keep_latest_snapshot(pending, "a", numbered(3));
    services::orders_services::keep_latest_snapshot(pending, "b", numbered(1));
    EXPECT_EQ(pending.at("a").last_seq, 5u);
    EXPECT_EQ(pending.at("b").last_seq, 1u);

    vk_test::TempFolder folder;
    const auto file = folder.path() / "alice" / "order-alerts.json";
    AlertPersistWriter writer;
    for (std::uint64_t seq = 1; seq <= 10; ++seq) writer.queue(file, numbered(seq));
    ASSERT_TRUE(writer.flush(seconds(10)));
    EXPECT_EQ(text_of(file), "{\n  \"lastSeq\": 10,\n  \"alerts\": []\n}");
    writer.queue(file, numbered(4));
    ASSERT_TRUE(writer.flush(seconds(10)));
    EXPECT_EQ(json::read_text<dm::OrderAlertSnapshot>(text_of(file))->last_seq, 10u) << "an older one is dropped";
    writer.forget(file);
    writer.queue(file, numbered(4));
    writer.close();
    EXPECT_EQ(json::read_text<dm::OrderAlertSnapshot>(text_of(file))->last_seq, 4u) << "closing writes what is queued";
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

ostrel::NewOutrightOrder new_order(std::string client_order_id) {
    ostrel::NewOutrightOrder order;
    order.trader_account = " ACC1 ";
    order.exchange_name = " E ";
    order.contract_name = "C";
    order.contract_date = " D";
    order.order_side = enums::CanonicalOrderSide::Sell;
    order.order_type = enums::OrderType::StopLimit;
    order.client_order_id = std::move(client_order_id);
    return order;
}

// The alert fields of each action, with and without a stored order.
TEST(OrderAlertWatch, FillsTheWatchedFieldsOfEachAction) {
    ostrel::Order known;
    known.contract_id = "E\\C\\D";
    known.trader_account = " KNOWN ";
    known.original_order_id = " O1 ";
    known.side = enums::CanonicalOrderSide::Buy;
    known.order_type = enums::OrderType::Limit;
    struct Case {
        ostrel::OutrightOrderAction action;
        std::optional<ostrel::Order> known;
        std::string expected;  // action, matchKey, matchValue, clientOrderId, originalOrderId, account, symbol, side,
                               // orderType, expectedPrice, expectedLots
    };
    auto blank_date = new_order("N1");
    blank_date.contract_date = "  ";
    const auto amend = [](std::string client_order_id, std::string trader_account,
                          std::optional<std::int32_t> lots = std::nullopt) {
        ostrel::AmendOutrightOrder order;
        order.client_order_id = std::move(client_order_id);
        order.trader_account = std::move(trader_account);
        order.price1 = 72210.5;
        order.lots = lots;
        return order;
    };
    const std::vector<Case> cases{
        {{new_order(" N1 ")}, std::nullopt, "submit client_order_id N1 N1 - ACC1 E\\C\\D sell stoplimit - -"},
        {{blank_date}, std::nullopt, "submit client_order_id N1 N1 - ACC1 - sell stoplimit - -"},
        {{amend(" A1 ", "ACC2")}, known, "amend original_order_id O1 A1 O1 ACC2 E\\C\\D buy limit 72210.5 -"},
        {{amend("A1", " ", 3)}, known, "amend original_order_id O1 A1 O1 KNOWN E\\C\\D buy limit 72210.5 3"},
        {{amend("A1", "")}, std::nullopt, "amend client_order_id A1 A1 - - - - - 72210.5 -"},
        {{ostrel::CancelOutrightOrder{"K1", enums::OrderType::StopLimit}}, known,
         "cancel client_order_id K1 K1 O1 KNOWN E\\C\\D buy stoplimit - -"},
        {{ostrel::CancelOutrightOrder{"K1", std::nullopt}}, known,
         "cancel client_order_id K1 K1 O1 KNOWN E\\C\\D buy limit - -"},
    };
    auto shown = []<class T>(const std::optional<T>& t) {
        if (!t) return std::string("-");
        std::ostringstream out;
        out << *t;
        return out.str();
    };
    for (const auto& c : cases) {
        auto alert = services::orders_services::watched_fields(c.action, c.known);
        ASSERT_TRUE(alert) << c.expected;
        EXPECT_EQ(std::string(json::wire_string(alert->action)) + " " + std::string(json::wire_string(alert->match_key)) +
                      " " + alert->match_value + " " + shown(alert->client_order_id) + " " +
                      shown(alert->original_order_id) + " " + shown(alert->account) +
                      " " + shown(alert->symbol) + " " + shown(alert->side) + " " + shown(alert->order_type) + " " +
                      shown(alert->expected_price) + " " + shown(alert->expected_lots),
                  c.expected);
    }
    EXPECT_FALSE(services::orders_services::watched_fields({new_order(" \u3000")}, std::nullopt)) << "a blank id";
}

// One program's order alerts on a configuration folder of the test's own.
struct AlertsFixture : testing::Test {
    vk_test::TempFolder folder;
    vk_test::RecordingEvents events;
    std::unique_ptr<app::AppHandle> app;
    state::OrderAlertState alerts;
    state::OrderState orders;
    state::SettingsState settings;
    std::unique_ptr<OrderAlertService> service;

    void SetUp() override { start(); }

    void start() {
        service.reset();
        app::AppPaths paths;
        paths.app_config_dir = folder.path();
        app = std::make_unique<app::AppHandle>(paths, nullptr, &events);
        service = std::make_unique<OrderAlertService>(*app, alerts, orders, settings);
    }
    std::filesystem::path file(std::string_view user = "alice") const {
        return folder.path() / user / "order-alerts.json";
    }
    std::vector<std::string> alert_events() const {
        std::vector<std::string> out;
        for (const auto& e : events.sent())
            if (e.topic == "trade:order-alerts") out.push_back(e.payload);
        return out;
    }
    dm::OrderAlertSnapshot on_disk(std::string_view user = "alice") const {
        return json::read_text<dm::OrderAlertSnapshot>(text_of(file(user))).value();
    }
};

TEST_F(AlertsFixture, WatchesEmitsAndPersistsForTheSignedInTrader) {
    ASSERT_TRUE(service->load_for_trader("alice"));
    auto id = service->register_outright_watch({new_order("N1")});
    ASSERT_TRUE(id);
    EXPECT_FALSE(service->register_outright_watch({new_order("  ")})) << "a blank client order id";
    auto events_now = alert_events();
    ASSERT_EQ(events_now.size(), 1u);
    EXPECT_NE(events_now[0].find(R"("kind":"trade-order-alert-update")"), std::string::npos) << events_now[0];
    service->resolve_send_failed(*id);
    EXPECT_FALSE(service->acknowledge(*id)) << "a resolved alert is not acknowledged";
    EXPECT_FALSE(service->resolve_manual(*id));
    EXPECT_EQ(alert_events().size(), 2u);
    service->close_trader();
    auto kept = on_disk();
    ASSERT_EQ(kept.alerts.size(), 1u);
    EXPECT_EQ(kept.alerts[0].alert.resolve_reason, dm::OrderAlertResolveReason::send_failed);
    EXPECT_TRUE(service->snapshot().alerts.empty()) << "emptied at logout";

    service->register_outright_watch({new_order("N2")});
    EXPECT_EQ(service->snapshot().alerts.size(), 1u) << "without a trader a watch lives in memory";
    service.reset();
    EXPECT_EQ(on_disk().alerts.size(), 1u) << "and never reaches alice's file";
}

TEST_F(AlertsFixture, RaisesAWatchWhenItsDeadlineComesFirst) {
    settings.set_order_alert_timeout_ms(1);
    ASSERT_TRUE(service->load_for_trader("alice"));
    auto raised = service->register_outright_watch({new_order("N1")});
    auto resolved = service->register_outright_watch({new_order("N2")});
    service->resolve_for_order_update([] {
        ostrel::Order update;
        update.client_order_id = "N2";
        update.status = enums::CanonicalOrderStatus::working;
        return update;
    }());
    // The resolved watch may have been raised first when its millisecond ran out before the
    // update came (one event more); either way each ends where it should.
    auto ended = [&] {
        if (alert_events().size() < 4) return false;
        for (const auto& v : service->snapshot().alerts)
            if (v.alert.status != (v.alert.alert_id == *raised ? dm::OrderAlertStatus::active
                                                                : dm::OrderAlertStatus::resolved))
                return false;
        return true;
    };
    ASSERT_TRUE(vk_test::eventually(ended, seconds(10)));
    auto acknowledged = service->acknowledge(*raised);
    ASSERT_TRUE(acknowledged);
    EXPECT_EQ(acknowledged->alert.status, dm::OrderAlertStatus::acknowledged);
    (void)resolved;
}

TEST_F(AlertsFixture, ReadsTheTradersFileRaisingOverdueWatchesAndSettingAsideAnUnreadableOne) {
    folder.write("alice/order-alerts.json", snapshot_text(watching_alert, "7"));
    ASSERT_TRUE(service->load_for_trader("alice"));
    auto snapshot = service->snapshot();
    ASSERT_EQ(snapshot.alerts.size(), 1u);
    EXPECT_EQ(snapshot.alerts[0].alert.status, dm::OrderAlertStatus::active);
    EXPECT_EQ(snapshot.alerts[0].seq, 8u) << "numbering goes on after the file's lastSeq";
    EXPECT_EQ(alert_events().size(), 1u);
    ASSERT_TRUE(vk_test::eventually([&] { return on_disk().last_seq == 8; }, seconds(10)));
    const auto rewritten = text_of(file());
    EXPECT_TRUE(rewritten.starts_with("{\n  \"lastSeq\": 8,\n  \"alerts\": [\n    {\n      \"seq\": 8,\n")) << rewritten;

    folder.write("bob/order-alerts.json", "{\"lastSeq\":");
    auto refused = service->load_for_trader("bob");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "OR0001");
    EXPECT_TRUE(service->snapshot().alerts.empty()) << "another trader sees none of alice's alerts";
    EXPECT_FALSE(std::filesystem::exists(file("bob")));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "bob"))
        aside.push_back(entry.path().filename().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("order-alerts.json.corrupt-")) << aside[0];
    EXPECT_FALSE(service->load_for_trader("../alice")) << "a user name that is no folder name";
}

// Two watches of orders no update will come for, overdue: raised as the file is read.
std::string two_overdue_watches() {
    return R"({"lastSeq":1,"alerts":[{"seq":0,"alert":)" + std::string(watching_alert) + R"(},{"seq":1,"alert":)" +
           with(with(watching_alert, ":X:1000:0", ":Y:1000:1"), R"("X")", R"("Y")") + "}]}";
}

// What the trader dismissed is on disk when the answer comes: a crash then does not raise
// it again at the next sign-in.
TEST_F(AlertsFixture, ADismissedAlertIsWrittenBeforeTheAnswerAndNotRaisedAgain) {
    folder.write("alice/order-alerts.json", two_overdue_watches());
    ASSERT_TRUE(service->load_for_trader("alice"));
    ASSERT_EQ(alert_events().size(), 2u) << "both raised";
    ASSERT_TRUE(service->acknowledge("submit:client_order_id:X:1000:0"));
    ASSERT_TRUE(service->resolve_manual("submit:client_order_id:Y:1000:1"));
    folder.write("carol/order-alerts.json", text_of(file()));  // what a crash now leaves
    ASSERT_TRUE(service->load_for_trader("carol"));
    EXPECT_EQ(alert_events().size(), 4u) << "nothing raised at the next sign-in";
    std::map<std::string, dm::OrderAlertStatus> statuses;
    for (const auto& v : service->snapshot().alerts) statuses[v.alert.alert_id] = v.alert.status;
    EXPECT_EQ(statuses, (std::map<std::string, dm::OrderAlertStatus>{
                            {"submit:client_order_id:X:1000:0", dm::OrderAlertStatus::acknowledged},
                            {"submit:client_order_id:Y:1000:1", dm::OrderAlertStatus::resolved}}));
}

// Run only by the kill test, as its child: acknowledges each alert of the trader's file,
// saying so on standard output once the answer came, then waits to be killed.
TEST(OrderAlertCrashChild, AcknowledgesEachRaisedAlert) {
    const char* config = std::getenv("VK_ALERT_CRASH_CONFIG");
    if (!config) GTEST_SKIP() << "the kill test's child";
    vk_test::RecordingEvents events;
    app::AppPaths paths;
    paths.app_config_dir = config;
    app::AppHandle app(paths, nullptr, &events);
    state::OrderAlertState alerts;
    state::OrderState orders;
    state::SettingsState settings;
    OrderAlertService service(app, alerts, orders, settings);
    ASSERT_TRUE(service.load_for_trader("alice"));
    for (const auto& v : service.snapshot().alerts)
        if (service.acknowledge(v.alert.alert_id)) std::cout << "acknowledged " << v.alert.alert_id << std::endl;
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

// A program killed while the trader dismisses alerts loses none it answered for, and
// leaves a whole file.
TEST(OrderAlertCrash, KilledWhileAcknowledgingLosesNoAnsweredOne) {
    vk_test::TempFolder folder;
    std::string text = R"({"lastSeq":79,"alerts":[)";
    for (int i = 0; i < 80; ++i) {
        const auto id = "N" + std::to_string(i);
        text += (i ? "," : "") + std::string(R"({"seq":)") + std::to_string(i) + R"(,"alert":)" +
                with(with(watching_alert, ":X:1000:0", ":" + id + ":1000:" + std::to_string(i)), R"("X")",
                     "\"" + id + "\"") +
                "}";
    }
    folder.write("alice/order-alerts.json", text + "]}");
    vk_test::ChildProcess child("/proc/self/exe", {"--gtest_filter=OrderAlertCrashChild.*"},
                                {{"VK_ALERT_CRASH_CONFIG", folder.path().string()}});
    std::vector<std::string> answered;
    auto take = [&](const std::string& line) {
        if (line.starts_with("acknowledged ")) answered.push_back(line.substr(13));
    };
    while (answered.size() < 10)
        if (auto line = child.read_output_line(std::chrono::seconds(60))) take(*line);
        else FAIL() << "the child stopped answering";
    ::kill(child.pid(), SIGKILL);
    std::istringstream rest(child.finish().out);
    for (std::string line; std::getline(rest, line);) take(line);
    auto kept = json::read_text<dm::OrderAlertSnapshot>(text_of(folder.path() / "alice/order-alerts.json"));
    ASSERT_TRUE(kept) << "a whole file";
    std::set<std::string> acknowledged;
    for (const auto& v : kept->alerts)
        if (v.alert.status == dm::OrderAlertStatus::acknowledged) acknowledged.insert(v.alert.alert_id);
    for (const auto& id : answered) EXPECT_TRUE(acknowledged.contains(id)) << id << " of " << answered.size();
}

// Past the keep limit the oldest finished alerts go first; past the alert limit the oldest
// open ones go too, so that a trader's file stays within a bound however many orders never
// heard back.
TEST(OrderAlertLimits, TheOldestFinishedGoFirstThenTheOldestOpen) {
    using State = state::OrderAlertState;
    auto alert = [](std::uint64_t created, dm::OrderAlertStatus status) {
        dm::OrderAlert a;
        a.alert_id = "submit:client_order_id:C" + std::to_string(created) + ":" + std::to_string(created);
        a.match_key = dm::OrderAlertMatchKey::client_order_id;
        a.match_value = "C" + std::to_string(created);
        a.status = status;
        a.created_at_ms = created;
        a.deadline_ms = std::numeric_limits<std::uint64_t>::max();
        if (status == dm::OrderAlertStatus::resolved) {
            a.resolved_at_ms = created;
            a.resolve_reason = dm::OrderAlertResolveReason::manual;
        }
        return a;
    };
    dm::OrderAlertSnapshot file;
    std::uint64_t seq = 0;
    for (std::uint64_t created = 0; created < 3; ++created)
        file.alerts.push_back({seq++, alert(created, dm::OrderAlertStatus::resolved)});
    for (std::uint64_t created = 10; created < 10 + State::alert_limit + 2; ++created)
        file.alerts.push_back({seq++, alert(created, created % 2 ? dm::OrderAlertStatus::active
                                                                  : dm::OrderAlertStatus::watching)});
    file.last_seq = seq - 1;
    State alerts;
    alerts.hydrate(file);
    auto kept = alerts.snapshot().alerts;
    ASSERT_EQ(kept.size(), State::alert_limit);
    EXPECT_EQ(kept.front().alert.created_at_ms, 12u) << "the finished ones and the two oldest open ones went";
    alerts.register_watch(State::build_order_alert(alert(0, dm::OrderAlertStatus::watching), 1'000, 99'999));
    kept = alerts.snapshot().alerts;
    ASSERT_EQ(kept.size(), State::alert_limit);
    EXPECT_EQ(kept.front().alert.created_at_ms, 13u);
    EXPECT_EQ(kept.back().alert.created_at_ms, 99'999u);
    ostrel::Order update;
    update.client_order_id = "C12";
    update.status = enums::CanonicalOrderStatus::working;
    EXPECT_TRUE(alerts.resolve_matching_order(update, 1).empty()) << "a dropped alert is no longer watched";
}

TEST_F(AlertsFixture, AnEarlierTradersTimeOutChangesNothing) {
    settings.set_order_alert_timeout_ms(200);
    ASSERT_TRUE(service->load_for_trader("alice"));
    auto alices = service->register_outright_watch({new_order("N1")});
    ASSERT_TRUE(alices);
    service->close_trader();
    // bob's file holds a watch under alice's id, due far ahead.
    auto planted = with(watching_alert, "4000", "99999999999999");
    planted = with(planted, "submit:client_order_id:X:1000:0", *alices);
    folder.write("bob/order-alerts.json", snapshot_text(planted));
    ASSERT_TRUE(service->load_for_trader("bob"));
    settings.set_order_alert_timeout_ms(800);
    auto bobs = service->register_outright_watch({new_order("N2")});
    // bob's later deadline has come, so alice's has too.
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            for (const auto& v : service->snapshot().alerts)
                if (v.alert.alert_id == *bobs) return v.alert.status == dm::OrderAlertStatus::active;
            return false;
        },
        seconds(10)));
    for (const auto& v : service->snapshot().alerts) {
        if (v.alert.alert_id == *alices) {
            EXPECT_EQ(v.alert.status, dm::OrderAlertStatus::watching);
        }
    }
}

}  // namespace
