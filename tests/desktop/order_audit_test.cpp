// The order audit trail: its records' strict reading and compact writing, the filter rule,
// the kept events, the order updates' events and their fingerprint (against libsodium's
// SipHash for the round core), and the day files: names, prune, appends and read-back.

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <type_traits>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/services/orders_services/order_audit_files.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/siphash.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace enums = vozira_shared::nats::nats_payload::order_enums;
using dtos::orders_dtos::OrderAuditEvent;
using dtos::orders_dtos::OrderAuditEventInput;
using dtos::orders_dtos::OrderAuditFilter;
namespace orders = services::orders_services;

// A JSON object with the required members, to which a case adds others. The timestamp is passed as
// raw text, so a case can also put a fraction, a quoted number or null in its place.
std::string object(std::string_view more = "", std::string_view timestamp = "1741341600123") {
    return R"({"auditId":"a1","timestampMs":)" + std::string(timestamp) +
           R"(,"action":"submit","status":"sent","source":"frontend")" + (more.empty() ? "" : ",") + std::string(more) +
           "}";
}

// Reads in binary so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, which then fails the comparison in the caller.
std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OrderAuditRecords, ReadStrictlyAndWriteTheSevenFixedMembersFirst) {
    // Null for an optional member reads as absent, the unknown name audit_id is passed over, and
    // the whole number 3 is taken for a quantity that is written back as 3.0.
    auto input = json::read_text<OrderAuditEventInput>(object(R"("mode":null,"audit_id":"x","qty":3)"));
    ASSERT_TRUE(input) << input.error().full_text();
    // The category was not in the text, so it takes its default. Leaving it out is accepted, while
    // an explicit null is refused below.
    EXPECT_EQ(input->event_category, "order");
    EXPECT_FALSE(input->mode);
    EXPECT_EQ(json::write_text(OrderAuditEvent(4, *input)),
              R"({"seq":4,"auditId":"a1","timestampMs":1741341600123,"action":"submit","status":"sent",)"
              R"("source":"frontend","eventCategory":"order","qty":3.0})");

    // Six values and 23 nulls make the 29 elements. The closing bracket is left off so that the
    // refused cases can add a thirtieth.
    std::string array = R"(["a1",1,"submit","sent","frontend","order")";
    for (int i = 0; i < 23; ++i) array += ",null";
    EXPECT_TRUE(json::read_text<OrderAuditEventInput>(array + "]")) << "the 29-element array form";
    EXPECT_TRUE(json::read_text<OrderAuditFilter>("[null,null,null,null,null,null,null,2]"));

    struct Refused {
        std::string text;
        std::string named;  // what the message names
    };
    // The reading does not repair its input: a number in quotes, a repeated member, a fractional
    // or negative time and the snake_case spelling of a required name are all refused.
    const std::vector<Refused> refused{
        {object(R"("eventCategory":null)"), ""},
        {R"({"audit_id":"a","timestamp_ms":1,"action":"a","status":"s","source":"s"})", "auditId"},
        {object(R"("qty":"3")"), ""},
        {object(R"("auditId":"again")"), "auditId"},
        {object("", "1.5"), ""},
        {object("", "-1"), ""},
        {object("", "\"1\""), ""},
        {object("", "null"), ""},
        {array + ",null]", ""},
        {"null", ""},
    };
    for (const auto& r : refused) {
        auto read = json::read_text<OrderAuditEventInput>(r.text);
        ASSERT_FALSE(read) << r.text;
        // An empty name is found at position 0 of every message, so those cases check the refusal
        // alone. Where a name is given, the message has to contain it.
        EXPECT_NE(read.error().full_text().find(r.named), std::string::npos) << read.error().full_text();
    }
    // A stored event needs the number it was given, so a text good enough for an input is not good
    // enough for an event.
    EXPECT_FALSE(json::read_text<OrderAuditEvent>(object())) << "a line without seq";
    for (const auto* filter : {"null", R"({"limit":-1})", R"({"limit":1.5})", R"({"status":3})",
                               R"({"limit":1,"limit":2})"})
        EXPECT_FALSE(json::read_text<OrderAuditFilter>(filter)) << filter;
}

// The timestamp is left for the tests that need a particular day to set.
OrderAuditEventInput input(std::string id, std::string status = "sent") {
    OrderAuditEventInput in;
    in.audit_id = std::move(id);
    in.action = "submit";
    in.status = std::move(status);
    in.source = "frontend";
    return in;
}

TEST(OrderAuditFilterRule, SelectsByTrimmedTextWithAsciiCaseFolded) {
    // The stored status carries blanks of its own, so the cases show that both sides of the
    // comparison are trimmed.
    auto event = OrderAuditEvent(0, input("a", " sent "));
    event.account = "Ä1";
    struct Case {
        OrderAuditFilter filter;
        bool selected;
    };
    // The text must match as a whole, so "sen" does not select "sent". A blank criterion counts as
    // not given, and a real one refuses an event that lacks the field. Case is folded for ASCII
    // letters alone, which is why "ä1" does not find "Ä1".
    const std::vector<Case> cases{
        {{}, true},
        {{.status = " SENT "}, true},
        {{.status = "sen"}, false},
        {{.order_id = "   "}, true},
        {{.order_id = "X"}, false},
        {{.account = "Ä1"}, true},
        {{.account = "ä1"}, false},
        {{.client_order_id = "C"}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(state::passes(cases[i].filter, event), cases[i].selected) << i;
}

TEST(OrderAuditState, KeepsTrimmedIdsOnceNumbersAndRetains) {
    // Room for three events, so the fourth accepted one pushes the oldest out.
    state::OrderAuditState trail(3);
    EXPECT_EQ(trail.snapshot({}).last_seq, 0u);
    auto first = trail.append(input("  abc  "));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->audit_id, "abc");
    EXPECT_EQ(first->seq, 0u);
    EXPECT_EQ(trail.snapshot({}).last_seq, 0u);
    // The ids are compared after trimming, and a blank id is refused too. Neither refusal uses up
    // a number, so b, c and d get 1, 2 and 3.
    EXPECT_FALSE(trail.append(input("abc")));
    EXPECT_FALSE(trail.append(input(" \t ")));
    for (auto id : {"b", "c", "d"}) ASSERT_TRUE(trail.append(input(id)));
    auto kept = trail.snapshot({});
    ASSERT_EQ(kept.events.size(), 3u);
    EXPECT_EQ(kept.events.front()->audit_id, "b");
    EXPECT_EQ(kept.last_seq, 3u);
    // An id is checked against the kept events, and abc left the trail when d came in. It is
    // accepted as a new event with number 4, not with its old 0.
    auto again = trail.append(input("abc"));
    ASSERT_TRUE(again) << "a retired id is accepted again";
    EXPECT_EQ(again->seq, 4u);
    auto last_two = trail.snapshot({.limit = 2});
    ASSERT_EQ(last_two.events.size(), 2u);
    EXPECT_EQ(last_two.events[0]->audit_id, "d");
    // A limit of 0 selects nothing, unlike a missing limit, which gives all the kept events.
    EXPECT_TRUE(trail.snapshot({.limit = 0}).events.empty());
    // A limit counts the events the filter selects: the newest selected, oldest first.
    ASSERT_TRUE(trail.append(input("e", "failed")));
    // The trail now holds abc, e and f. A limit applied before the filter would take e and f and
    // leave f alone; applied after it, it gives abc and f.
    ASSERT_TRUE(trail.append(input("f")));
    auto sent = trail.snapshot({.status = "sent", .limit = 2});
    ASSERT_EQ(sent.events.size(), 2u);
    EXPECT_EQ(sent.events[0]->audit_id, "abc");
    EXPECT_EQ(sent.events[1]->audit_id, "f");

    // Read back, oldest file first: numbering continues after the highest seq, a kept id is skipped.
    state::OrderAuditState restarted;
    // The second x is skipped even though its id has blanks and its seq is higher. Its 12 does not
    // count for the numbering either: the highest kept seq is 9, so the next event gets 10.
    EXPECT_EQ(restarted.hydrate({{OrderAuditEvent(9, input("x")), OrderAuditEvent(4, input("y"))},
                                 {OrderAuditEvent(12, input(" x "))}}),
              2u);
    EXPECT_EQ(restarted.append(input("z"))->seq, 10u);
}

TEST(SipHash, MatchesLibsodiumsSipHash24AndRunsOneThreeRounds) {
    // sodium_init answers 1 when the library is already set up, so any value from 0 up is a
    // success.
    ASSERT_GE(sodium_init(), 0);
    std::array<unsigned char, crypto_shorthash_siphash24_KEYBYTES> key{};
    // Gives the sixteen key bytes different values, from 1 to 106, so a wrong byte order in the
    // key would change the result.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    std::vector<unsigned char> data;
    // The lengths from 0 to 63 cover the empty input and every remainder of the eight-byte blocks
    // SipHash works in.
    for (std::size_t length = 0; length < 64; ++length) {
        for (const auto& k : {std::array<unsigned char, 16>{}, key}) {
            unsigned char expected[crypto_shorthash_siphash24_BYTES];
            crypto_shorthash_siphash24(expected, data.data(), data.size(), k.data());
            std::uint64_t k0 = 0, k1 = 0, want = 0;
            // Puts the numbers together from the highest byte down, which reads them as
            // little-endian on whatever machine runs the test.
            for (int i = 7; i >= 0; --i) {
                k0 = k0 << 8 | k[i];
                k1 = k1 << 8 | k[i + 8];
                want = want << 8 | expected[i];
            }
            EXPECT_EQ(vozira_shared::utils::siphash(data, {k0, k1}, 2, 4), want) << length;
        }
        // Grows the data after the comparison, so the first round of the loop hashes the empty
        // input.
        data.push_back(static_cast<unsigned char>(length * 13));
    }
    // The same data with other round counts has to give another value, so the counts passed in do
    // reach the hash.
    EXPECT_NE(vozira_shared::utils::siphash_1_3(data), vozira_shared::utils::siphash(data, {}, 2, 4));
}

// The values are chosen to show the event's rules: an order id and a price text with blanks round
// them, a price that differs from price1, and an api id with a leading underscore.
ostrel::Order update() {
    ostrel::Order o;
    o.contract_id = "X\\FUT\\20250321";
    o.order_id = " A1 ";
    o.client_order_id = "C1";
    o.status = enums::CanonicalOrderStatus::working;
    o.last_updated_time = "2025-03-07 10:00:00";
    o.side = enums::CanonicalOrderSide::Buy;
    o.order_type = enums::OrderType::StopLimit;
    o.lots = 2;
    o.price = 11.0;
    o.price1 = " 12.5 ";
    o.api_id = "_internal";
    return o;
}

TEST(OrderUpdateAudit, FingerprintsTheContentFieldsInTheirByteForm) {
    auto o = update();
    o.trader_account.reset();
    // A required text ends in the byte 0xff. An optional field starts with eight bytes holding 1
    // or 0 for present or absent, followed by its value if there is one. The lengths are spelled
    // out because the literals contain zero bytes, where a plain conversion to string would stop.
    const std::string expected = std::string("X\\FUT\\20250321\xff", 15) +                     // contract_id
                                 std::string(8, '\0') +                                        // trader_account
                                 std::string("\x01\0\0\0\0\0\0\0buy\xff", 12) +               // side
                                 std::string("\x01\0\0\0\0\0\0\0stop_limit\xff", 19) +        // order type
                                 std::string("\x01\0\0\0\0\0\0\0\x02\0\0\0", 12) +            // lots
                                 std::string(8 * 3, '\0') +                                    // qty, filled, remaining
                                 std::string("\x01\0\0\0\0\0\0\0 12.5 \xff", 15) +             // price1, untrimmed
                                 std::string(8, '\0') +                                        // price2
                                 std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\x26\x40", 16) +  // price 11.0
                                 std::string(8 * 3, '\0');                                     // average, code, reason
    EXPECT_EQ(orders::order_update_fingerprint_bytes(o), expected);
}

TEST(OrderUpdateAudit, BuildsTheEventAndItsRepeatableId) {
    auto event = orders::order_update_audit_input(update(), std::nullopt, 5);
    const std::string prefix = "order-update:A1:C1:working:2025-03-07 10:00:00:content-";
    // After the prefix come 16 hexadecimal digits, the full width of a 64-bit hash with its
    // leading zeros.
    ASSERT_EQ(event.audit_id.size(), prefix.size() + 16);
    EXPECT_TRUE(event.audit_id.starts_with(prefix)) << event.audit_id;
    EXPECT_EQ(event.audit_id.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
    // The price text comes first: " 12.5 " is trimmed and read as 12.5, and the numeric price of
    // 11.0 is not used.
    EXPECT_EQ(event.price, 12.5);
    EXPECT_EQ(event.qty, 2.0);
    EXPECT_FALSE(event.router) << "an api id beginning with _ is no router";
    EXPECT_EQ(event.side, "buy");
    EXPECT_EQ(event.order_type, "stop_limit");
    EXPECT_EQ(event.correlation_id, "C1");
    EXPECT_EQ(orders::order_update_audit_input(update(), std::nullopt, 9).audit_id, event.audit_id)
        << "the arrival time is no part of the id";
    // The remaining quantity is not in the readable part of the id but is one of the fingerprinted
    // fields, so two updates with the same time and status still get different ids.
    auto changed = update();
    changed.remaining_qty = 1;
    EXPECT_NE(orders::order_update_audit_input(changed, std::nullopt, 5).audit_id, event.audit_id);
    // A price text that is no number falls back to the numeric price, 11.0.
    changed.price1 = "abc";
    EXPECT_EQ(orders::order_update_audit_input(changed, " cqg ", 5).price, 11.0);
    // The api id gives no router here, so the one passed in is used, trimmed.
    EXPECT_EQ(orders::order_update_audit_input(changed, " cqg ", 5).router, "cqg");

    // With nothing but a contract, fixed words stand in for the missing parts, so the id keeps its
    // layout and can still be repeated.
    ostrel::Order bare;
    bare.contract_id = "X";
    EXPECT_TRUE(orders::order_update_audit_input(bare, std::nullopt, 5)
                    .audit_id.starts_with("order-update:no-order-id:no-client-order-id:updated:no-watermark:content-"));
}

constexpr std::uint64_t day_ms = 86'400'000;
// Day 20,157 counted from 1970-01-01. The tests add a few milliseconds to it or take a whole day
// away to reach the neighbouring files.
constexpr std::uint64_t march_10_2025 = 20'157 * day_ms;  // 2025-03-10T00:00:00Z

TEST(OrderAuditFiles, NamesDayFilesAndPrunesBeforeTheTwoDaysBeforeToday) {
    // The name comes from the event's own time, 0 included. The second argument is the current
    // time, which is used when the first is too large to be a date, as in the last of these
    // checks.
    EXPECT_EQ(orders::order_audit_file_name(0, march_10_2025), "1970-01-01.jsonl");
    EXPECT_EQ(orders::order_audit_file_name(march_10_2025 + 5, 0), "2025-03-10.jsonl");
    EXPECT_EQ(orders::order_audit_file_name(std::numeric_limits<std::uint64_t>::max(), march_10_2025),
              "2025-03-10.jsonl");
    vk_test::TempFolder folder;
    for (auto name : {"2025-03-07.jsonl", "2025-03-08.jsonl", "2025-03-09.jsonl", "2025-03-10.jsonl", "notes.jsonl",
                      "2025-03-01.txt", "1970-01-01.jsonl"})
        folder.write(name, "");
    // On 10 March the files from 8 March on stay, and 7 March and 1970 go. A name that is no date,
    // or has another ending, is left alone however old it looks.
    orders::prune_order_audit_logs(folder.path(), march_10_2025 + 5);
    // A set, because a directory is listed in no particular order.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"2025-03-08.jsonl", "2025-03-09.jsonl", "2025-03-10.jsonl", "notes.jsonl",
                                           "2025-03-01.txt"}));
}

// The time decides which day file the event is appended to.
OrderAuditEvent event_at(std::uint64_t seq, std::string id, std::uint64_t ms) {
    auto in = input(std::move(id));
    in.timestamp_ms = ms;
    return {seq, std::move(in)};
}

TEST(OrderAuditFiles, AppendsAfterATornLineAndReadsBackTheNewestLines) {
    vk_test::TempFolder root;
    const auto folder = root.path() / "order-audit";
    const auto file = folder / "2025-03-10.jsonl";
    // The folder does not exist yet, so the first append has to create it. The appender is a
    // temporary and is gone before the test writes to the file itself.
    ASSERT_TRUE(orders::OrderAuditAppender(folder).append(event_at(0, "a", march_10_2025), 0));
    std::ofstream(file, std::ios::app) << R"({"seq":1,"auditId":"torn)";  // a crash mid-line
    // A new appender finds a file whose last line has no end. It has to start on a new line, or b
    // would be joined to the torn text and lost with it.
    orders::OrderAuditAppender restarted(folder);
    ASSERT_TRUE(restarted.append(event_at(2, "b", march_10_2025), 0));
    // Adds a blank line, a lone brace and a line with a byte that is not UTF-8, each with its line
    // end, between two appends of the same appender.
    std::ofstream(file, std::ios::app) << "   \n{\n" << std::string("{\"seq\":3,\"auditId\":\"\xff\"}\n", 24);
    ASSERT_TRUE(restarted.append(event_at(4, "c", march_10_2025), 0));
    EXPECT_EQ(text_of(file).substr(0, text_of(file).find('\n') + 1),
              json::write_text(event_at(0, "a", march_10_2025)) + "\n") << "the line equals the event's compact form";
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file and its folder are open to their owner alone, whatever wider rights the process
    // would give by default.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto all = orders::read_recent_order_audit_events_from_path(file, 10);
    ASSERT_TRUE(all);
    std::vector<std::string> ids;
    for (const auto& e : all->events) ids.push_back(e.audit_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"})) << "the torn, brace-only and non-UTF-8 lines cost only themselves";
    // The torn line, the lone brace and the non-UTF-8 line are counted. The blank line is passed
    // over without counting.
    EXPECT_EQ(all->skipped_lines, 3u);
    // With room for two, a drops out as the newer lines are read, which leaves b and c.
    EXPECT_EQ(orders::read_recent_order_audit_events_from_path(file, 2)->events.front().audit_id, "b")
        << "a ring of the room";

    // Newest file first into the room left; the result oldest file first.
    root.write("order-audit/2025-03-09.jsonl", json::write_text(event_at(7, "old", march_10_2025 - day_ms)) + "\n" +
                                                   json::write_text(event_at(8, "older-copy", 1)) + "\n");
    // Reduces the result to ids but keeps the grouping by file, so the order of the files and the
    // order within them are both compared.
    auto ids_of = [](const orders::AuditFiles& files) {
        std::vector<std::vector<std::string>> ids;
        for (const auto& file : files) {
            ids.emplace_back();
            for (const auto& e : file) ids.back().push_back(e.audit_id);
        }
        return ids;
    };
    using Ids = std::vector<std::vector<std::string>>;
    // Today's three events leave room for one, which goes to the last line of yesterday's file, so
    // "old" is left out. The files are read newest first but returned oldest first.
    EXPECT_EQ(ids_of(orders::read_recent_order_audit_events_from_dir(folder, 4)), (Ids{{"older-copy"}, {"a", "b", "c"}}));
    EXPECT_EQ(ids_of(orders::read_recent_order_audit_events_from_dir(folder, 3)), (Ids{{"a", "b", "c"}}))
        << "today's file fills the room, yesterday's gives none";
    // A missing folder is an empty trail and not an error, as on a first start.
    EXPECT_TRUE(orders::read_recent_order_audit_events_from_dir(root.path() / "missing", 10).empty());
}

TEST(OrderAuditFiles, HostileLinesCostOnlyThemselves) {
    vk_test::TempFolder root;
    // A line of 3 MiB, one of 100,000 nested brackets that could use up the stack of a recursive
    // reader, and one of control bytes with a zero in front, which needs its length spelled out.
    std::string hostile = std::string(3 << 20, 'x') + "\n" + std::string(100'000, '[') + "\n" +
                          std::string("\0\x01\x02\xfe", 4) + "\n" + json::write_text(event_at(1, "kept", 0)) + "\n";
    const auto file = root.write("1970-01-01.jsonl", hostile);
    auto read = orders::read_recent_order_audit_events_from_path(file, 10);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->events.size(), 1u);
    EXPECT_EQ(read->events.front().audit_id, "kept");
    EXPECT_EQ(read->skipped_lines, 3u);
}

// `read` run on a thread of its own, given up on after a while: a reader stuck on a file
// fails the test instead of holding it.
template <class Read>
std::optional<std::invoke_result_t<Read>> within_a_while(Read read) {
    // The thread shares ownership of the task because it may still be running when this function
    // gives up and returns.
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Read>()>>(std::move(read));
    auto result = task->get_future();
    // Detached, since joining would wait for the very read that is stuck. The future of a packaged
    // task does not wait when it is destroyed either, unlike one from std::async.
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Day files that never end, or are no files of ours: each read fails at once, or gives only
// what a regular file of ours holds.
TEST(OrderAuditFiles, ReadsOnlyRegularFilesWithoutFollowingLinksOrWaiting) {
    vk_test::TempFolder root;
    const auto good = json::write_text(event_at(1, "kept", 0)) + "\n";
    // The one regular file of the folder, with a bad line first, so it gives one event and one
    // skipped line.
    root.write("2025-03-05.jsonl", "not json\n" + good);
    root.write("elsewhere/2025-03-04.jsonl", json::write_text(event_at(2, "linked", 0)) + "\n");
    // A pipe without a writer: an ordinary open for reading would wait here until one came.
    ASSERT_EQ(::mkfifo((root.path() / "2025-03-10.jsonl").c_str(), 0600), 0);
    // A link to a device that delivers bytes without end, and with no line break among them.
    std::filesystem::create_symlink("/dev/zero", root.path() / "2025-03-09.jsonl");
    std::filesystem::create_symlink("/dev/urandom", root.path() / "2025-03-08.jsonl");
    std::filesystem::create_directory(root.path() / "2025-03-07.jsonl");
    // The target is a regular file with a good line, so this read fails because of the link and
    // not because of the content.
    std::filesystem::create_symlink(root.path() / "elsewhere/2025-03-04.jsonl", root.path() / "2025-03-06.jsonl");
    struct Case {
        std::string name;
        std::size_t events;  // none: the read fails
        std::size_t skipped;
    };
    const std::vector<Case> cases{
        {"2025-03-10.jsonl", 0, 0}, {"2025-03-09.jsonl", 0, 0}, {"2025-03-08.jsonl", 0, 0},
        {"2025-03-07.jsonl", 0, 0}, {"2025-03-06.jsonl", 0, 0}, {"2025-03-05.jsonl", 1, 1},
    };
    for (const auto& c : cases) {
        // There are two layers to the answer: the outer one is empty when the read did not come
        // back in time, the inner one holds an error when the read was refused.
        auto read = within_a_while([&] { return orders::read_recent_order_audit_events_from_path(root.path() / c.name, 10); });
        ASSERT_TRUE(read) << c.name << " holds the reader";
        if (c.events == 0) {
            EXPECT_FALSE(*read) << c.name;
            continue;
        }
        ASSERT_TRUE(*read) << c.name << ": " << (*read).error().error_msg;
        EXPECT_EQ((**read).events.size(), c.events) << c.name;
        EXPECT_EQ((**read).skipped_lines, c.skipped) << c.name;
    }
    // Over the whole folder the five refused entries do not stop the read and leave no empty
    // groups behind; the result is the one good file.
    auto all = within_a_while([&] { return orders::read_recent_order_audit_events_from_dir(root.path(), 10); });
    ASSERT_TRUE(all) << "the folder holds the reader";
    ASSERT_EQ(all->size(), 1u);
    ASSERT_EQ(all->front().size(), 1u);
    EXPECT_EQ(all->front().front().audit_id, "kept");
}

// One start reads the newest bytes of the newest files, as many as its room allows.
TEST(OrderAuditFiles, ReadsTheNewestBytesWithinTheByteRoom) {
    vk_test::TempFolder root;
    std::string lines[3];
    // The lines differ in single digits and so have the same length, which lets the byte rooms
    // below be counted from the end of the file.
    for (int i = 0; i < 3; ++i) lines[i] = json::write_text(event_at(i, "e" + std::to_string(i), 0)) + "\n";
    const auto file = root.write("2025-03-10.jsonl", lines[0] + lines[1] + lines[2]);
    root.write("2025-03-09.jsonl", lines[0]);
    const auto last_two = lines[1].size() + lines[2].size();
    struct Case {
        std::uint64_t byte_room;
        std::vector<std::string> ids;
    };
    // The room is counted from the end of the file. Exactly two lines give e1 and e2; three bytes
    // more reach into e0, whose piece is dropped. One byte less cuts off the start of e1, so e2
    // alone is whole.
    const std::vector<Case> cases{
        {last_two, {"e1", "e2"}},
        {last_two + 3, {"e1", "e2"}},  // a cut line is left out, not counted
        {last_two - 1, {"e2"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        auto read = orders::read_recent_order_audit_events_from_path(file, 10, c.byte_room);
        ASSERT_TRUE(read);
        std::vector<std::string> ids;
        for (const auto& e : read->events) ids.push_back(e.audit_id);
        EXPECT_EQ(ids, c.ids) << c.byte_room;
        EXPECT_EQ(read->skipped_lines, 0u) << c.byte_room;
        // The bytes read and the bytes left add up to the file's size in every case, so a
        // shortened read can be told from a complete one.
        EXPECT_EQ(read->bytes_read + read->bytes_left, lines[0].size() + last_two) << c.byte_room;
    }
    // The room equals the size of the newest file, so its three events come back and nothing is
    // left for the day before.
    auto both = orders::read_recent_order_audit_events_from_dir(root.path(), 10, last_two + lines[0].size());
    ASSERT_EQ(both.size(), 1u) << "the older file is left once the room is spent";
    EXPECT_EQ(both.front().size(), 3u);
}

// One program's audit trail on a data folder of the test's own.
struct AuditFixture : testing::Test {
    vk_test::TempFolder folder;
    vk_test::RecordingEvents events;
    std::unique_ptr<app::AppHandle> app;
    std::unique_ptr<state::OrderAuditState> trail;
    std::unique_ptr<orders::OrderAuditService> service;

    void SetUp() override { start(); }
    // Also serves as a restart: the folder and the recorded events stay, while the app, the trail
    // and the service are made anew. The service is built on the other two, so it is dropped
    // before they are replaced.
    void start() {
        service.reset();
        app::AppPaths paths;
        paths.app_data_dir = folder.path();
        app = std::make_unique<app::AppHandle>(paths, nullptr, &events);
        trail = std::make_unique<state::OrderAuditState>();
        service = std::make_unique<orders::OrderAuditService>(*app, *trail);
    }
};

TEST_F(AuditFixture, EmitsWritesAndContinuesNumberingAfterARestart) {
    ASSERT_EQ(*service->hydrate_from_disk(), 0u);
    // The current time puts the event into today's file, which the pruning keeps.
    auto now = vozira_shared::utils::now_millis();
    auto in = input("x1");
    in.timestamp_ms = now;
    auto accepted = service->append_event(in);
    // The outer value is missing on an error, the inner one when the id is already kept, so both
    // are checked before the event is used.
    ASSERT_TRUE(accepted && *accepted);
    EXPECT_FALSE(*service->append_event(in)) << "a kept id answers none";
    ASSERT_EQ(events.sent().size(), 1u);
    EXPECT_EQ(events.sent()[0].topic, "frontend:orders:audit");
    // The id is built from the update's content, so the second call meets an id that is already
    // kept. With x1 that makes two sent events, not three.
    service->append_order_update(update(), "zelk");
    service->append_order_update(update(), "zelk");
    EXPECT_EQ(events.sent().size(), 2u) << "the same update once";
    // Closes the writer before the test reads the file, so the appended lines have reached it.
    service->close_writer();
    const auto day = folder.path() / "order-audit" / orders::order_audit_file_name(now, now);
    EXPECT_EQ(text_of(day).substr(0, text_of(day).find('\n')), json::write_text(**accepted));

    // Before the restart x1 took 0 and the order update 1. The new trail knows that from the file
    // alone, so the 2 below shows that the append did not overtake the background read.
    start();
    service->hydrate_in_background();
    auto next = input("x2");
    next.timestamp_ms = now;
    EXPECT_EQ((*service->append_event(next))->seq, 2u) << "an append waits for the read back";
    EXPECT_EQ(service->snapshot({.action = "UPDATE"}).events.size(), 1u);
}

// What the day files would not give back is refused; what they cannot take is reported.
TEST_F(AuditFixture, RefusesALineTheReaderWouldSkipAndReportsAFailedAppend) {
    ASSERT_EQ(*service->hydrate_from_disk(), 0u);
    const auto now = vozira_shared::utils::now_millis();
    // An event whose line length is governed by its message, dated now so that it goes into
    // today's file.
    auto sized = [&](std::string id, std::size_t message) {
        auto in = input(std::move(id));
        in.timestamp_ms = now;
        in.message = std::string(message, 'm');
        return in;
    };
    // The message alone is as long as the longest line allowed, so the line with its other members
    // is too long.
    auto refused = service->append_event(sized("big", orders::order_audit_longest_line));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "OR0001");
    EXPECT_NE(refused.error().display_text().find(std::to_string(orders::order_audit_longest_line)), std::string::npos)
        << refused.error().display_text();
    EXPECT_TRUE(service->snapshot({}).events.empty()) << "nothing of it is kept";
    // Leaves 400 bytes for the other members, which keeps the line within the limit while still
    // being close to it.
    ASSERT_TRUE(service->append_event(sized("largest", orders::order_audit_longest_line - 400)));
    service->close_writer();
    start();
    ASSERT_EQ(*service->hydrate_from_disk(), 1u) << "what was accepted comes back";

    // A folder where today's file goes: the first failed line reaches the page, once.
    const auto day = folder.path() / "order-audit" / orders::order_audit_file_name(now, now);
    // The file has to go first, because a directory cannot be created over it. Opening a directory
    // for appending then fails for each line.
    std::filesystem::remove(day);
    std::filesystem::create_directory(day);
    auto errors = [&] {
        std::size_t n = 0;
        for (const auto& e : events.sent()) n += e.topic == "sys:error";
        return n;
    };
    // Both appends are accepted although their lines cannot be written: the failure is not in the
    // answer but comes as an event.
    ASSERT_TRUE(service->append_event(sized("a", 10)));
    ASSERT_TRUE(service->append_event(sized("b", 10)));
    // Both lines have been tried once the writer is closed, so the count below is final: two
    // failed lines, one report.
    service->close_writer();
    EXPECT_EQ(errors(), 1u);
}

}  // namespace
