// The shell's page-facing logic without windows: how requests find embedded files, what
// the pages may call and open, and how calls and events travel between program and pages.

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "desktop/app/app_handle.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/outbound_events/event_bus.hpp"
#include "desktop/shell/asset_table.hpp"
#include "desktop/shell/capability.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "desktop/shell/page_outbox.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/page_security.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"
#include "shared/utils/clock.hpp"

namespace {

using namespace vozira_kelvo::shell;
using vozira_kelvo::app::Invocation;
using vozira_kelvo::app::max_page_call_bytes;
using vozira_kelvo::app::Responder;
using vozira_kelvo::outbound_events::EventBusManager;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;

// Several spellings lead to one stored key: a trailing slash is ignored, a percent escape is
// decoded before the lookup, and a path without an extension can find its .html file or the
// index.html of a folder. A path that matches no file gets the index document, so a route such as
// /login still loads the pages.
TEST(AssetResolution, RequestPathsFindTheirFileOrTheIndexDocument) {
    // The transparent comparator lets contains take the string_view key as it is, without building
    // a std::string for the lookup.
    const std::set<std::string, std::less<>> files{"/index.html", "/assets/app.js", "/docs.html", "/guide/index.html",
                                                   "/a b.txt"};
    const auto exists = [&](std::string_view key) { return files.contains(key); };
    // Traced by example: %61 is the letter a, so /%61ssets/app.js becomes /assets/app.js, and %20
    // gives the file name with a space in it. The fallback covers missing scripts too, so a wrong
    // script path is answered with HTML and not with an absence.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js/", "/assets/app.js"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/a%20b.txt", "/a b.txt"},
        {"/%61ssets/app.js", "/assets/app.js"},
        {"/login", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/ASSETS/app.js", "/index.html"},  // keys are case-sensitive
    };
    for (const auto& [request, key] : cases) EXPECT_EQ(resolve_asset_key(request, exists), key) << request;
}

// The fallback to the index document holds only when that document exists; without one an unknown
// route finds nothing.
TEST(AssetResolution, NothingWithoutAnIndexDocumentOrWithBrokenEscapes) {
    const auto only_script = [](std::string_view key) { return key == "/app.js"; };
    EXPECT_EQ(resolve_asset_key("/app.js", only_script), "/app.js");
    EXPECT_EQ(resolve_asset_key("/login", only_script), std::nullopt);
    // Here the lookup accepts whatever key it is asked for, so the empty result can come only from
    // the broken escape %zz and not from a missing file.
    EXPECT_EQ(resolve_asset_key("/app%zz.js", [](std::string_view) { return true; }), std::nullopt);
}

// Browsers refuse to run a module script that comes with a type other than a JavaScript one, so
// these strings matter for loading and not just for display. The last extension decides:
// index-CD0AU-3r.js.map counts as JSON, not as a script. An unknown extension falls back to plain
// bytes.
TEST(AssetResolution, ContentTypesLetModuleScriptsAndWorkersLoad) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-CD0AU-3r.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-D7qdjdII.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-CD0AU-3r.js.map"), "application/json");
    EXPECT_EQ(content_type_for("/favicon.ico"), "image/x-icon");
    EXPECT_EQ(content_type_for("/sounds/order-alert.wav"), "audio/wav");
    EXPECT_EQ(content_type_for("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/blob.bin"), "application/octet-stream");
}

// A table of real compressed entries, one of them damaged.
class AssetTableTest : public ::testing::Test {
protected:
    // compressBound gives the largest size the result can have, and compress then overwrites size
    // with the length it really wrote. Without the final resize the vector would keep unused bytes
    // after the stream.
    static std::vector<unsigned char> compressed(const std::string& text) {
        uLongf size = compressBound(text.size());
        std::vector<unsigned char> out(size);
        compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
        out.resize(size);
        return out;
    }

    // Members are initialised in the order they are declared, so the texts must stand before their
    // compressed forms, and those before the table that refers to them.
    const std::string index = "<!doctype html><title>pages</title>";
    // A long run of one letter compresses far below its real size, so the stored length and the
    // served length differ widely and a mix-up of the two would show.
    const std::string script = std::string(5000, 'x') + "console.log(1)";
    const std::vector<unsigned char> index_z = compressed(index);
    const std::vector<unsigned char> script_z = compressed(script);
    // These four bytes are no zlib stream, so decompressing them fails whatever length the table
    // entry states.
    const std::vector<unsigned char> damaged_z{1, 2, 3, 4};
    const std::vector<EmbeddedAsset> assets{{"/index.html", index_z, index.size()},
                                            {"/assets/app.js", script_z, script.size()},
                                            {"/assets/damaged.js", damaged_z, 10}};
};

TEST_F(AssetTableTest, ServesDecompressedFilesWithTheirTypes) {
    AssetTable table(assets);
    auto served = table.serve("/assets/app.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(*served->bytes, script);
    EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
    // No file is called /main, so the index document answers, and the key in the result names the
    // file that was found, not the path that was asked for.
    auto route = table.serve("/main");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->key, "/index.html");
    EXPECT_EQ(*route->bytes, index);
    // Both sides are pointers, so this compares the buffers' identity and not their content: a
    // second decompression into a new buffer would fail here even with equal bytes.
    EXPECT_EQ(table.get("/assets/app.js"), served->bytes);  // decompressed once, then kept
}

// The table does hold an index document, yet the damaged entry is not answered with it. The
// fallback is for paths without an entry; an entry that cannot be decompressed yields nothing, so
// HTML does not arrive in place of a script.
TEST_F(AssetTableTest, DamagedStreamCountsAsAbsent) {
    AssetTable table(assets);
    EXPECT_EQ(table.get("/assets/damaged.js"), nullptr);
    EXPECT_FALSE(table.serve("/assets/damaged.js"));
}

// The host must end right after app, at the end of the address, a slash or a question mark. A
// plain prefix comparison would also accept apple and app.evil.com, which the refused cases pin
// down.
TEST(PageSecurity, OnlyTheAppOriginIsOurs) {
    EXPECT_TRUE(is_app_page("kelvo://app/login"));
    EXPECT_TRUE(is_app_page("kelvo://app"));
    EXPECT_TRUE(is_app_page("kelvo://app?x=1"));
    EXPECT_FALSE(is_app_page("kelvo://apple/login"));
    EXPECT_FALSE(is_app_page("kelvo://app.evil.com/login"));
    EXPECT_FALSE(is_app_page("https://app/login"));
    EXPECT_FALSE(is_app_page("about:blank"));
    EXPECT_FALSE(is_app_page(""));
}

// The flag tells whether the navigation came from a followed link. The same https address is
// refused without it and handed to the opener with it, while file, ftp and javascript addresses
// are refused even when followed.
TEST(PageSecurity, NavigationsStayOnTheAppOriginAndFollowedLinksGoToTheOpener) {
    using enum NavigationVerdict;
    EXPECT_EQ(judge_navigation("kelvo://app/main", false), allow);
    EXPECT_EQ(judge_navigation("https://example.com/", false), refuse);
    EXPECT_EQ(judge_navigation("https://example.com/", true), open_externally);
    EXPECT_EQ(judge_navigation("mailto:desk@example.com", true), open_externally);
    EXPECT_EQ(judge_navigation("tel:+4412345", true), open_externally);
    EXPECT_EQ(judge_navigation("file:///etc/passwd", true), refuse);
    EXPECT_EQ(judge_navigation("ftp://example.com/f", true), refuse);
    EXPECT_EQ(judge_navigation("javascript:alert(1)", true), refuse);
    // New windows are judged more strictly than followed links: in these cases https goes to the
    // opener, but plain http is refused, and so is a page of the app itself.
    EXPECT_EQ(judge_new_window("https://example.com/"), open_externally);
    EXPECT_EQ(judge_new_window("http://example.com/"), refuse);
    EXPECT_EQ(judge_new_window("kelvo://app/main"), refuse);
}

TEST(PageSecurity, PolicyAllowsScriptsOnlyFromTheAppOriginAndListedInlineHashes) {
    const std::string_view hashes[] = {"'sha256-abc='"};
    const auto policy = content_security_policy(hashes);
    // The semicolon in the searched text matters: it proves that nothing stands after the listed
    // hash in script-src, so an additional source slipped in there would fail the test.
    EXPECT_NE(policy.find("script-src 'self' 'sha256-abc=';"), std::string::npos) << policy;
    for (const char* part : {"default-src 'self'", "worker-src 'self'", "object-src 'none'", "frame-src 'none'",
                             "base-uri 'none'", "connect-src 'self'"})
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // With no hashes the directive must close right after 'self', with no stray space or empty
    // entry.
    EXPECT_NE(content_security_policy({}).find("script-src 'self';"), std::string::npos);
}

// Names are compared whole and with their case: app:getname is refused although app:getName is
// allowed, and the empty name is refused too. An operation added for the pages has to be added to
// the allow list and to this test.
TEST(Capability, AllowsExactlyTheOperationsThePagesUse) {
    for (const char* operation : {"app:getName", "app:getVersion", "app:getReleaseBaseUrl", "event:listen", "event:unlisten", "updater:check",
                                  "updater:download", "updater:install", "process:exit", "process:relaunch",
                                  "opener:openUrl"})
        EXPECT_TRUE(is_allowed_operation(operation)) << operation;
    for (const char* operation : {"log:info", "window:minimize", "window:setTitle", "webview:create", "app:getname",
                                  "opener:revealItemInDir", ""})
        EXPECT_FALSE(is_allowed_operation(operation)) << operation;
}

// The scheme is compared as written, so HTTPS in capitals is refused. Addresses without a scheme,
// such as /login or the empty string, are refused as well.
TEST(Capability, OpenerScopeIsMailTelAndWeb) {
    for (const char* url : {"https://example.com/x", "http://example.com", "mailto:a@b.c", "tel:123"})
        EXPECT_TRUE(opener_scope_allows(url)) << url;
    for (const char* url : {"file:///etc/passwd", "ftp://example.com", "HTTPS://example.com", "javascript:1", "/login", ""})
        EXPECT_FALSE(opener_scope_allows(url)) << url;
}

TEST(PageScripts, StringLiteralsKeepDataFromBecomingCode) {
    EXPECT_EQ(js_string_literal("plain"), R"("plain")");
    EXPECT_EQ(js_string_literal("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(js_string_literal("</script>\n\x01"), "\"</script>\\u000a\\u0001\"");
    EXPECT_EQ(js_string_literal("x\u2028y\u2029z"), R"("x\u2028y\u2029z")");
    EXPECT_EQ(js_string_literal("日本"), "\"日本\"");
}

// The script ends in a call whose arguments are the window label, the window key and the hold
// flag, which is false when left out. The label is quoted as a literal, so a quote inside it, as
// in pop"up, cannot end the argument early.
TEST(PageScripts, BridgeCarriesTheQuotedWindowLabelKeyAndHold) {
    const auto script = bridge_script("pop\"up", "0123abcd");
    EXPECT_TRUE(script.ends_with("(\"pop\\\"up\", \"0123abcd\", false);\n")) << script.substr(script.size() - 40);
    EXPECT_NE(script.find("__KELVO_SHELL__"), std::string::npos);
    const auto held = bridge_script("main", "0123abcd", true);
    EXPECT_TRUE(held.ends_with("(\"main\", \"0123abcd\", true);\n")) << held.substr(held.size() - 40);
}

// A key is 32 lower-case hex digits. The bridge finds the key as a prefix of each message, so its
// length and alphabet are part of the format that the bridge tests further down build on.
TEST(PageScripts, EveryWindowKeyIsNewAndUnguessable) {
    const auto a = new_window_key(), b = new_window_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

// One outbox with two loaded windows.
class OutboxTest : public ::testing::Test {
protected:
    // A page must be announced as loaded before it can listen or get replies; calls for a page the
    // outbox does not know as current change nothing.
    OutboxTest() {
        outbox.page_loaded(login);
        outbox.page_loaded(main);
    }

    // Draining takes the waiting scripts of all windows, so those of the other windows are lost
    // here. A test that needs more than one window's script must call drain itself and keep the
    // result.
    std::string script_for(std::uint64_t window) {
        for (auto& [w, script] : outbox.drain())
            if (w == window) return script;
        return "";
    }

    PageOutbox outbox;
    // The first number is the window, the second tells one load of a page in it from the next: {1,
    // 2} is the same window after a reload, and {1, 1} is then out of date.
    const PageId login{1, 1};
    const PageId main{2, 1};
};

// Events 1 and 2 share one call, the reply closes it, and event 3 opens a new one after the reply.
// Were the reply put ahead of or behind all events, a page could act on an answer before the
// events that led to it.
TEST_F(OutboxTest, RepliesFollowTheEventsEmittedBeforeThemInOneScriptPerWindow) {
    outbox.listen(login, "trade:orders");
    outbox.emit("trade:orders", R"({"seq":1})");
    outbox.emit("trade:orders", R"({"seq":2})");
    outbox.reply(login, 7, true, R"({"result":null})");
    outbox.emit("trade:orders", R"({"seq":3})");
    EXPECT_EQ(script_for(1),
              "__KELVO_SHELL__._emitMany(" + js_string_literal(R"([["trade:orders",{"seq":1}],["trade:orders",{"seq":2}]])") +
                  ");\n__KELVO_SHELL__._settle(7,true," + js_string_literal(R"({"result":null})") +
                  ");\n__KELVO_SHELL__._emitMany(" + js_string_literal(R"([["trade:orders",{"seq":3}]])") + ");\n");
    EXPECT_TRUE(outbox.drain().empty());  // all taken
}

// Prices go as the text of their payloads alone, in a call of their own that any other
// event or a reply closes, so a scale sent before a price still reaches the page first.
TEST_F(OutboxTest, PricesTravelAsTextInCallsOfTheirOwnBetweenOtherEventsAndReplies) {
    for (const auto page : {login, main}) {
        outbox.listen(page, "trade:md:price");
        outbox.listen(page, "trade:md:price-metadata");
    }
    outbox.emit("trade:md:price", R"({"seq":1})");
    outbox.emit("trade:md:price", R"({"seq":2})");
    // This topic begins with the whole name of the price topic, so the choice of the text call
    // must compare complete topics and not prefixes.
    outbox.emit("trade:md:price-metadata", R"({"scale":3})");
    outbox.emit("trade:md:price", R"({"seq":3})");
    outbox.reply(login, 7, true, "null");
    outbox.emit("trade:md:price", R"({"seq":4})");
    const auto prices = [](std::string_view payloads) {
        return "__KELVO_SHELL__._emitText(\"trade:md:price\"," + js_string_literal(payloads) + ");\n";
    };
    const auto head = prices(R"([{"seq":1},{"seq":2}])") + "__KELVO_SHELL__._emitMany(" +
                      js_string_literal(R"([["trade:md:price-metadata",{"scale":3}]])") + ");\n";
    const auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 2u);
    // Login is the page that gets the reply, so its prices 3 and 4 fall into two calls with the
    // answer between them.
    EXPECT_EQ(scripts[0].second,
              head + prices(R"([{"seq":3}])") + "__KELVO_SHELL__._settle(7,true,\"null\");\n" + prices(R"([{"seq":4}])"));
    // Main got no reply, so nothing closes its price call after the metadata and prices 3 and 4
    // stay together. What closes a call is therefore decided per window.
    EXPECT_EQ(scripts[1].second, head + prices(R"([{"seq":3},{"seq":4}])"));
}

// Events of different topics share a call in the order they were emitted: orders, fills, orders.
// They are not grouped by topic, which would move event 3 ahead of event 2.
TEST_F(OutboxTest, EachEventCarriesItsOwnTopicAmongOthers) {
    outbox.listen(main, "trade:orders");
    outbox.listen(main, "trade:fills");
    outbox.emit("trade:orders", R"({"seq":1})");
    outbox.emit("trade:fills", R"({"seq":2})");
    outbox.emit("trade:orders", R"({"seq":3})");
    EXPECT_EQ(script_for(2), "__KELVO_SHELL__._emitMany(" +
                                 js_string_literal(R"([["trade:orders",{"seq":1}],["trade:fills",{"seq":2}],)"
                                                   R"(["trade:orders",{"seq":3}]])") +
                                 ");\n");
}

// Listeners are counted per page and topic. Two listen calls still bring a single copy of the
// event, and it takes as many unlisten calls to end the flow; stopping at the first would cut off
// the other listener in the same page.
TEST_F(OutboxTest, EventsReachOnlyPagesListeningOnTheirTopic) {
    outbox.listen(main, "trade:orders");
    outbox.listen(main, "trade:orders");
    outbox.emit("trade:fills", "{}");
    outbox.emit("trade:orders", "{}");
    auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, 2u);
    // Two listeners, one unlisten: the topic still flows; the second unlisten stops it.
    outbox.unlisten(main, "trade:orders");
    outbox.emit("trade:orders", "{}");
    EXPECT_EQ(outbox.drain().size(), 1u);
    outbox.unlisten(main, "trade:orders");
    outbox.emit("trade:orders", "{}");
    EXPECT_TRUE(outbox.drain().empty());
}

// A reload and a close both throw away what was waiting. The new page could not know the old
// page's call ids, so a leftover reply must not reach it, and a late call that still names the old
// load number must not bring its listeners back.
TEST_F(OutboxTest, AReloadedOrClosedPageLosesItsListenersAndItsPendingReplies) {
    outbox.listen(login, "sys:error");
    outbox.reply(login, 1, true, "null");
    outbox.page_loaded({1, 2});  // reloaded before the reply went out
    outbox.emit("sys:error", "{}");
    outbox.reply(main, 2, true, "null");
    outbox.window_closed(2);
    EXPECT_TRUE(outbox.drain().empty());
    outbox.listen(login, "sys:error");  // a call of the old page changes nothing
    outbox.emit("sys:error", "{}");
    EXPECT_TRUE(outbox.drain().empty());
}

// The list in one JSON text carried by a string literal, read back as the page reads it.
std::optional<json::JsonArray> list_in_literal(std::string_view literal_text) {
    // There are two layers to undo: the argument is a string literal, which is also a valid JSON
    // string, and the text within it is the JSON list. The final return copies the list, because
    // the pointer looks into a local value that ends with the function.
    auto literal = json::parse(literal_text);
    const auto* text = literal ? literal->get_if<std::string>() : nullptr;
    if (!text) return std::nullopt;
    auto events = json::parse(*text);
    const auto* list = events ? events->get_if<json::JsonArray>() : nullptr;
    if (!list) return std::nullopt;
    return *list;
}

// The events of one call of a batch as [topic, payload] pairs: a call of mixed events, or
// the text of one topic's payloads. None when the line is not such a call.
std::optional<json::JsonArray> batch_of(std::string_view line) {
    // A line is taken apart by its fixed beginning and end, so the newline must already be gone.
    // Any change to the form of the two calls has to be followed here, or events_of reports the
    // line as unreadable.
    constexpr std::string_view many = "__KELVO_SHELL__._emitMany(", text = "__KELVO_SHELL__._emitText(", tail = ");";
    if (!line.ends_with(tail)) return std::nullopt;
    line.remove_suffix(tail.size());
    if (line.starts_with(many)) return list_in_literal(line.substr(many.size()));
    if (!line.starts_with(text)) return std::nullopt;
    line.remove_prefix(text.size());
    // A quote inside the topic is escaped, so the first plain quote, comma, quote marks the end of
    // the topic literal. The +1 below keeps its closing quote and the +2 skips the comma, so both
    // parts are whole literals again.
    const auto comma = line.find("\",\"");
    if (comma == std::string_view::npos) return std::nullopt;
    auto topic = json::parse(line.substr(0, comma + 1));
    auto payloads = list_in_literal(line.substr(comma + 2));
    if (!topic || !payloads) return std::nullopt;
    json::JsonArray pairs;
    for (auto& payload : *payloads) pairs.push_back(json::JsonArray{*topic, std::move(payload)});
    return pairs;
}

// The events of one window's script, in order; replies are passed over. A line the page
// could not read fails the test.
json::JsonArray events_of(std::string_view script) {
    json::JsonArray events;
    for (std::size_t end; !script.empty(); script.remove_prefix(end + 1)) {
        end = script.find('\n');
        const auto line = script.substr(0, end);
        if (line.starts_with("__KELVO_SHELL__._settle(")) continue;
        const auto batch = batch_of(line);
        if (!batch || end == std::string_view::npos) {
            // The failure is recorded this way because a fatal assertion can return only from a
            // function without a result, and this one returns the events.
            ADD_FAILURE() << "not a batch of events: " << line.substr(0, 200);
            return {};
        }
        events.insert(events.end(), batch->begin(), batch->end());
    }
    return events;
}

// Follows the keys down through nested objects and gives null when a step meets something that is
// no object or lacks the key. The result points into the given value, so that value must outlive
// it.
const json::JsonValue* path(const json::JsonValue& value, std::initializer_list<std::string_view> keys) {
    const json::JsonValue* at = &value;
    for (auto key : keys) {
        const auto* object = at->get_if<json::JsonObject>();
        at = object ? object->find(key) : nullptr;
        if (!at) return nullptr;
    }
    return at;
}

// The "seq" of each event in a window's script, by topic, in the order they came.
using SeqsByTopic = std::map<std::string, std::vector<std::uint64_t>>;
// Seqs are appended, so scripts have to be passed in the order they were delivered. Every event
// needs an unsigned "seq" in its payload, as the pointers are followed without a check.
void add_seqs(SeqsByTopic& seqs, std::string_view script) {
    for (const auto& event : events_of(script)) {
        const auto& pair = *event.get_if<json::JsonArray>();
        seqs[*pair[0].get_if<std::string>()].push_back(*path(pair[1], {"seq"})->get_if<std::uint64_t>());
    }
}

std::string seq_payload(std::uint64_t seq) { return R"({"seq":)" + std::to_string(seq) + "}"; }

// Order is promised within a topic and not between topics that different threads emit, which is
// why the seqs are compared topic by topic. No page listens on t3: its events must turn up
// nowhere.
TEST_F(OutboxTest, EachWindowGetsTheTopicsItListensOnInOrderWhileEventsComeFromSeveralThreads) {
    const PageId third{3, 1};
    outbox.page_loaded(third);
    const std::map<std::uint64_t, std::set<std::string>> listening{
        {1, {"t0", "t1", "trade:md:price"}}, {2, {"t1", "t2", "trade:md:price"}}, {3, {"t2"}}};
    for (const auto& [window, topics] : listening)
        for (const auto& topic : topics) outbox.listen({window, 1}, topic);

    constexpr std::uint64_t per_topic = 3000;
    std::vector<std::thread> emitters;
    // The loop variable is a std::string and the thread copies it, so a thread does not depend on
    // a variable that ends with its loop pass.
    for (const std::string topic : {"t0", "t1", "t2", "t3", "trade:md:price"})
        emitters.emplace_back([this, topic] {
            for (std::uint64_t seq = 0; seq < per_topic; ++seq) outbox.emit(topic, seq_payload(seq));
        });
    std::map<std::uint64_t, SeqsByTopic> received;
    // Turns taken while the events come: a batch open at a turn's end is closed there and
    // the next events start a new one.
    for (int turn = 0; turn < 50; ++turn)
        for (const auto& [window, script] : outbox.drain()) add_seqs(received[window], script);
    // The emitters must have ended before the last drain below, or events sent after it would be
    // missing from the comparison.
    for (auto& emitter : emitters) emitter.join();
    for (const auto& [window, script] : outbox.drain()) add_seqs(received[window], script);

    std::vector<std::uint64_t> all(per_topic);
    std::iota(all.begin(), all.end(), 0);
    // Comparing whole maps catches several faults at once: a lost, repeated or misplaced seq
    // changes a list, and an event of a topic the window does not listen on adds a key. Window 3,
    // for instance, must hold t2 alone, with 0 to 2999.
    for (const auto& [window, topics] : listening) {
        SeqsByTopic expected;
        for (const auto& topic : topics) expected[topic] = all;
        EXPECT_EQ(received[window], expected) << "window " << window;
    }
}

TEST_F(OutboxTest, AClosedWindowsBatchIsDroppedAndTheOtherWindowsKeepTheirs) {
    outbox.listen(login, "trade:orders");
    outbox.listen(main, "trade:orders");
    outbox.emit("trade:orders", seq_payload(0));
    outbox.reply(main, 4, true, "null");
    outbox.window_closed(main.window);  // closed with a batch and a reply waiting
    outbox.emit("trade:orders", seq_payload(1));
    outbox.reply(main, 5, true, "null");
    auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, login.window);
    SeqsByTopic seqs;
    add_seqs(seqs, scripts[0].second);
    // Event 0 came before the close and event 1 after it, yet both reach login in one script.
    // Closing one window neither cuts nor drops what waits for another.
    EXPECT_EQ(seqs, (SeqsByTopic{{"trade:orders", {0, 1}}}));
}

TEST_F(OutboxTest, AWindowClosedWhileATurnIsDeliveredGetsNothingMore) {
    outbox.listen(login, "trade:orders");
    outbox.listen(main, "trade:orders");
    int deliveries = 0;
    // The outbox runs this callback in the middle of its turn, and the callback changes the set of
    // windows. The turn must cope with a window that disappears between two deliveries.
    outbox.set_delivery([&](std::uint64_t, const std::string&, PageOutbox::Finished) {
        if (++deliveries == 1) outbox.window_closed(main.window);
    });
    outbox.emit("trade:orders", seq_payload(0));
    outbox.deliver_pending();
    // The exact count is left open; what matters is that at least one delivery ran, since
    // otherwise main was not closed in mid-turn and the rest would test nothing.
    ASSERT_GE(deliveries, 1);

    outbox.emit("trade:orders", seq_payload(1));
    // Listening and replying for the closed page have to be ignored rather than bring the window
    // back, so only login's script comes out of the drain below.
    outbox.listen(main, "trade:orders");
    outbox.reply(main, 6, true, "null");
    EXPECT_FALSE(outbox.is_current(main));
    auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, login.window);
}

TEST_F(OutboxTest, AStepRunsOnlyAfterWhatWasQueuedBeforeItIsDelivered) {
    // Deliveries wait behind the windows' work; a step that closes a window must still come
    // after the reply queued before it, or the page never hears of its own logout.
    outbox.listen(main, "trade:orders");
    std::vector<std::string> order;
    outbox.set_delivery([&](std::uint64_t window, const std::string&, PageOutbox::Finished) {
        order.push_back("delivered to " + std::to_string(window));
    });
    outbox.emit("trade:orders", seq_payload(0));
    outbox.reply(main, 4, true, "null");
    bool stepped = false;
    outbox.post_step([&] {
        order.push_back("step");
        outbox.window_closed(main.window);
        stepped = true;
    });
    // Nothing here calls deliver_pending: the main loop alone must run the delivery and then the
    // step. The iterations may block until work is ready, and the turn bound keeps a loop busy
    // with other work from running on without end.
    for (int turn = 0; !stepped && turn < 1000; ++turn) g_main_context_iteration(nullptr, true);
    // The event and the reply travel in one script, hence a single delivery, and login listens on
    // nothing and so gets none.
    EXPECT_EQ(order, (std::vector<std::string>{"delivered to 2", "step"}));
}

// Windows whose scripts finish only when the test says so; every delivery is kept in order.
class HeldOutboxTest : public OutboxTest {
protected:
    // Keeping the finish callback keeps the script in flight: the outbox goes on counting it
    // against the window until the test calls finished.
    struct Delivery {
        std::uint64_t window;
        std::string script;
        PageOutbox::Finished finished;
    };

    // The base constructor has already loaded both pages, so listening takes effect at once here.
    HeldOutboxTest() {
        outbox.set_delivery([this](std::uint64_t window, const std::string& script, PageOutbox::Finished finished) {
            deliveries.push_back({window, script, std::move(finished)});
        });
        outbox.listen(login, "trade:orders");
        outbox.listen(main, "trade:orders");
    }

    // Gives the page of `window` as many scripts as it may hold, seqs from `first` on, one each.
    void fill(std::uint64_t window, std::uint64_t first = 0) {
        // A turn after each event keeps every seq in a script of its own. The window must listen
        // on the topic and have no unfinished script when this is called, since a full window gets
        // nothing more and the loop would not end. Other listening windows receive the same
        // events.
        const auto before = scripts_of(window).size();
        for (auto seq = first; scripts_of(window).size() < before + PageOutbox::scripts_in_flight; ++seq) {
            outbox.emit("trade:orders", seq_payload(seq));
            outbox.deliver_pending();
        }
    }

    void finish_last_of(std::uint64_t window) {
        // The search runs from the newest delivery backwards and stops at the first of this
        // window; with none, nothing happens.
        for (auto at = deliveries.rbegin(); at != deliveries.rend(); ++at)
            if (at->window == window) return at->finished();
    }

    std::vector<std::string> scripts_of(std::uint64_t window) const {
        std::vector<std::string> scripts;
        for (const auto& delivery : deliveries)
            if (delivery.window == window) scripts.push_back(delivery.script);
        return scripts;
    }

    // Finishes each delivered script in turn, the later ones too, each time waiting for the
    // delivery its finish brings.
    void finish_each_delivery() {
        // The size is read again on each pass because a finish can add deliveries, and those must
        // be finished as well. A finish that brings nothing more, such as the last one, costs the
        // full number of turns before turn_until gives up.
        for (std::size_t next = 0; next < deliveries.size(); ++next) {
            const auto before = deliveries.size();
            deliveries[next].finished();
            turn_until([&] { return deliveries.size() > before; });
        }
    }

    // Turns the main loop until `done` holds (or a bound is reached).
    static void turn_until(const std::function<bool()>& done) {
        // The iterations do not block, so an idle main loop uses up the bound instead of hanging
        // the test. Reaching the bound is not reported; the expectations after the call must
        // notice it.
        for (int turn = 0; !done() && turn < 1000; ++turn) g_main_context_iteration(nullptr, false);
    }

    std::vector<Delivery> deliveries;
};

std::string events_script(std::initializer_list<std::uint64_t> seqs) {
    // Builds the text the outbox should send: for seqs 0 and 1 the list is
    // [["trade:orders",{"seq":0}],["trade:orders",{"seq":1}]], which is then quoted as one
    // literal.
    std::string events;
    for (auto seq : seqs) events += (events.empty() ? "" : ",") + (R"(["trade:orders",)" + seq_payload(seq) + "]");
    return "__KELVO_SHELL__._emitMany(" + js_string_literal("[" + events + "]") + ");\n";
}

std::string settle_script(std::uint64_t call_id) { return "__KELVO_SHELL__._settle(" + std::to_string(call_id) + ",true,\"null\");\n"; }

// The seqs from `first` up to before `end`, each in a script of its own.
std::vector<std::string> one_script_each(std::uint64_t first, std::uint64_t end) {
    std::vector<std::string> scripts;
    for (auto seq = first; seq < end; ++seq) scripts.push_back(events_script({seq}));
    return scripts;
}

constexpr auto in_flight = PageOutbox::scripts_in_flight;

TEST_F(HeldOutboxTest, AFullWindowGetsNothingUntilAScriptFinishesThenEverythingSinceInOneScriptInOrder) {
    // With login no longer listening, the size of deliveries counts main's scripts alone, which
    // the checks on in_flight below rely on.
    outbox.unlisten(login, "trade:orders");
    fill(main.window);
    ASSERT_EQ(deliveries.size(), in_flight);

    // The fill used the seqs from 0 up to just before in_flight, so in_flight is the next free
    // number and the whole sequence has no gap.
    outbox.emit("trade:orders", seq_payload(in_flight));
    outbox.reply(main, 7, true, "null");
    outbox.emit("trade:orders", seq_payload(in_flight + 1));
    outbox.emit("trade:orders", seq_payload(in_flight + 2));
    outbox.deliver_pending();
    // One turn of the loop gives a delivery that was wrongly scheduled for the full window the
    // chance to run and be seen.
    g_main_context_iteration(nullptr, false);
    EXPECT_EQ(deliveries.size(), in_flight) << "delivered to a page with no room";

    // The finish alone brings the next delivery: no new event is needed to schedule it.
    deliveries[0].finished();
    turn_until([&] { return deliveries.size() == in_flight + 1; });
    // What gathered while the page was full comes as one script that keeps the order around the
    // reply: one event, the answer, then the two later events in a shared call.
    auto expected = one_script_each(0, in_flight);
    expected.push_back(events_script({in_flight}) + settle_script(7) + events_script({in_flight + 1, in_flight + 2}));
    EXPECT_EQ(scripts_of(main.window), expected);
}

TEST_F(HeldOutboxTest, AFullWindowHoldsBackNoOtherWindow) {
    outbox.unlisten(login, "trade:orders");
    fill(main.window);  // and they never finish
    // Login starts to listen only after the fill, so it got none of those events and its scripts
    // can be counted from zero.
    outbox.listen(login, "trade:orders");
    for (std::uint64_t seq = in_flight; seq < in_flight + 3; ++seq) {
        outbox.emit("trade:orders", seq_payload(seq));
        // On the first pass seq equals in_flight, so one script is awaited, then two, then three.
        // Finishing it afterwards keeps room in login, so a missing delivery can only be due to
        // main.
        turn_until([&] { return scripts_of(login.window).size() == seq - in_flight + 1; });
        finish_last_of(login.window);
    }
    EXPECT_EQ(scripts_of(login.window), one_script_each(in_flight, in_flight + 3));
    EXPECT_EQ(scripts_of(main.window), one_script_each(0, in_flight));
}

TEST_F(HeldOutboxTest, StepsHandOverWhatAFullWindowHoldsAndRunInTheirOrder) {
    outbox.unlisten(login, "trade:orders");
    fill(main.window);  // and they never finish

    std::vector<std::string> order;
    const auto step = [&](int number) {
        // The number is copied because the parameter is gone once step returns, while the step
        // itself runs later. The logged figure is how many scripts have gone out beyond those of
        // the fill at the moment the step runs.
        return [&, number] { order.push_back("step " + std::to_string(number) + " after " + std::to_string(deliveries.size() - in_flight)); };
    };
    // Main has no room, so on its own this reply would wait. The step posted after it makes the
    // outbox hand it over regardless, or a page that is busy for good would hold up the step too.
    outbox.reply(main, 1, true, "null");
    outbox.post_step(step(1));
    outbox.post_step(step(2));
    turn_until([&] { return order.size() == 2; });
    outbox.reply(main, 2, true, "null");
    outbox.post_step([&] {
        step(3)();
        outbox.window_closed(main.window);  // a logout's window closes once its answer is out
    });
    turn_until([&] { return order.size() == 3; });
    // Step 1 finds one script more than the fill, the first reply. Step 2 follows with nothing new
    // to hand over and still sees one, and step 3 sees two once the second reply is out.
    EXPECT_EQ(order, (std::vector<std::string>{"step 1 after 1", "step 2 after 1", "step 3 after 2"}));
    auto expected = one_script_each(0, in_flight);
    expected.insert(expected.end(), {settle_script(1), settle_script(2)});
    EXPECT_EQ(scripts_of(main.window), expected);
}

TEST_F(HeldOutboxTest, AClosedOrReloadedWindowsLateFinishChangesNothing) {
    outbox.emit("trade:orders", seq_payload(0));
    outbox.deliver_pending();
    ASSERT_EQ(deliveries.size(), 2u);
    // The order in which the two windows are served is not assumed, so each callback is picked by
    // its window.
    auto late_login = deliveries[0].window == login.window ? deliveries[0].finished : deliveries[1].finished;
    auto late_main = deliveries[0].window == main.window ? deliveries[0].finished : deliveries[1].finished;

    // Reloaded mid-flight: the new page does not wait for the old page's script, and that
    // script's finish does not make room for the new page's own.
    outbox.page_loaded({login.window, 2});
    outbox.listen({login.window, 2}, "trade:orders");
    outbox.window_closed(main.window);
    // The old page's script with seq 0 is still unfinished, yet the new page takes a full set of
    // its own, seqs 1 to in_flight. Together that makes in_flight + 1 scripts for the window.
    fill(login.window, 1);
    ASSERT_EQ(scripts_of(login.window).size(), in_flight + 1);
    late_login();
    late_main();
    // After both late finishes the new page is still full, so this event must wait. Had the old
    // callback been counted for the new page, it would go out now and the size check would fail.
    outbox.emit("trade:orders", seq_payload(in_flight + 1));
    outbox.deliver_pending();
    EXPECT_EQ(scripts_of(login.window).size(), in_flight + 1);
    // This finish belongs to a script of the current page, so it does make room and the waiting
    // event follows.
    finish_last_of(login.window);
    turn_until([&] { return scripts_of(login.window).size() == in_flight + 2; });
    EXPECT_EQ(scripts_of(login.window).back(), events_script({in_flight + 1}));
    EXPECT_EQ(scripts_of(main.window).size(), 1u);
}

// A page that falls far behind gets its backlog in scripts of bounded size as room frees in
// the engine: whole calls each, oldest first, every event once and in order, and a reply
// after the events emitted before it.
TEST_F(HeldOutboxTest, ABacklogPastTheScriptRoomArrivesInBoundedScriptsInTheirOrder) {
    outbox.unlisten(login, "trade:orders");
    fill(main.window);
    // Subtracting a script with one event from a script with two leaves what one more event costs
    // in escaped characters, its comma included. The later seqs have at least as many digits, so
    // they cost no less.
    const auto per_event = events_script({in_flight, in_flight}).size() - events_script({in_flight}).size();
    // That many events fill about three times the room of one script, which is why at least three
    // more scripts are expected further down.
    const std::uint64_t backlog = 3 * PageOutbox::script_room / per_event;
    for (auto seq = in_flight; seq < in_flight + backlog; ++seq) outbox.emit("trade:orders", seq_payload(seq));
    outbox.reply(main, 9, true, "null");
    outbox.deliver_pending();
    ASSERT_EQ(deliveries.size(), in_flight) << "delivered to a page with no room";
    finish_each_delivery();

    const auto scripts = scripts_of(main.window);
    ASSERT_GE(scripts.size(), in_flight + 3) << "the backlog came in one script";
    SeqsByTopic received;
    for (const auto& script : scripts) {
        // A script may run a little over the room, but by less than 100 characters with events as
        // short as these.
        EXPECT_LT(script.size(), PageOutbox::script_room + 100);
        add_seqs(received, script);
    }
    std::vector<std::uint64_t> all(in_flight + backlog);
    std::iota(all.begin(), all.end(), 0);
    // The fill and the backlog together must give every seq from 0 on once and in order, so a cut
    // between two scripts neither loses nor repeats an event.
    EXPECT_EQ(received["trade:orders"], all);
    EXPECT_TRUE(scripts.back().ends_with(settle_script(9))) << scripts.back().substr(0, 200);
}

// A flood of order updates toward a busy page, through the event bus: once the page has room
// it gets the newest version of every order, each order once, in scripts of bounded size;
// what waits meanwhile is one version per order, whatever the flood's length. A reply
// emitted during the flood still follows every version emitted before it.
TEST_F(HeldOutboxTest, AFloodOfOrderUpdatesReachesABusyPageAsTheNewestVersionOfEachOrder) {
    outbox.unlisten(login, "trade:orders");
    fill(main.window);
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &outbox};
    constexpr std::uint64_t orders = 1000, updates = 100'000;
    std::map<std::string, std::uint64_t> newest;  // by order key
    // The order key stays the same between versions while the broker id changes with the seq, so a
    // payload shows which version it holds. The newest seq per key is noted here as the expected
    // result.
    auto emit_update = [&](std::uint64_t seq, std::string key) {
        ostrel::Order order;
        order.client_order_id = key;
        order.order_id = "broker-" + std::to_string(seq);  // every version says which one it is
        vozira_kelvo::outbound_events::EmitOrderManager::emit_order(app, {seq, std::move(order)});
        newest[std::move(key)] = seq;
    };
    // The keys run from C0 to C999 and start again, so each order gets 100 versions, of which the
    // last must survive.
    for (std::uint64_t seq = 0; seq < updates; ++seq) emit_update(seq + in_flight, "C" + std::to_string(seq % orders));
    outbox.reply(main, 9, true, "null");
    // Order C0 already has a version waiting ahead of the reply. This one must come behind the
    // reply without replacing the earlier one, or the part before the reply would hold 999 orders.
    emit_update(updates + in_flight, "C0");  // after the reply
    outbox.deliver_pending();
    ASSERT_EQ(deliveries.size(), in_flight) << "delivered to a page with no room";
    finish_each_delivery();

    const auto scripts = scripts_of(main.window);
    std::string since_full;  // what the page got once it had room
    // The scripts of the fill are skipped. The margin is wider than in the backlog test because
    // one order record is much longer than a bare seq.
    for (auto script = scripts.begin() + in_flight; script != scripts.end(); ++script) {
        EXPECT_LT(script->size(), PageOutbox::script_room + 1000);
        since_full += *script;
    }
    // The scripts are joined first, so the reply can be found whichever script it landed in. It
    // splits the text into what was emitted before it and after it.
    const auto settle = since_full.find(settle_script(9));
    ASSERT_NE(settle, std::string::npos);
    std::map<std::string, std::uint64_t> received;
    auto versions_in = [&](std::string_view text) {
        const auto events = events_of(text);
        for (const auto& event : events) {
            const auto& payload = (*event.get_if<json::JsonArray>())[1];
            const auto seq = *path(payload, {"order", "seq"})->get_if<std::uint64_t>();
            // The id and the seq were written together, so a mismatch would mean that parts of two
            // versions were mixed.
            EXPECT_EQ(*path(payload, {"order", "order", "order_id"})->get_if<std::string>(), "broker-" + std::to_string(seq));
            received[*path(payload, {"order", "order", "client_order_id"})->get_if<std::string>()] = seq;
        }
        return events.size();
    };
    EXPECT_EQ(versions_in(std::string_view(since_full).substr(0, settle)), orders) << "each order once before the reply";
    // The text after the reply holds the one late update of C0. Its seq overwrites the earlier C0
    // entry in received, which therefore matches newest in the comparison below.
    EXPECT_EQ(versions_in(std::string_view(since_full).substr(settle + settle_script(9).size())), 1u);
    EXPECT_EQ(received, newest);
}

TEST(HeldOutbox, AFinishThatComesAfterTheOutboxIsGoneDoesNothing) {
    // Declared outside the block, so the callback outlives the outbox that handed it out.
    PageOutbox::Finished finished;
    {
        PageOutbox outbox;
        outbox.page_loaded({1, 1});
        outbox.listen({1, 1}, "trade:orders");
        outbox.set_delivery([&](std::uint64_t, const std::string&, PageOutbox::Finished f) { finished = std::move(f); });
        outbox.emit("trade:orders", "{}");
        outbox.deliver_pending();
    }
    ASSERT_TRUE(finished);
    // There is no result to check: the test passes if the call returns without touching the
    // destroyed outbox.
    finished();
}

TEST_F(HeldOutboxTest, EveryEventArrivesOnceAndInOrderWhileScriptsFinishLateAndEventsComeFromSeveralThreads) {
    constexpr std::uint64_t per_topic = 3000;
    std::map<std::uint64_t, int> running;  // unfinished scripts per window
    std::map<std::uint64_t, SeqsByTopic> received;
    // This replaces the delivery of the fixture. It runs on the test's thread, inside
    // deliver_pending, so running, received and deliveries need no lock although the events come
    // from other threads.
    outbox.set_delivery([&](std::uint64_t window, const std::string& script, PageOutbox::Finished finished) {
        // The comparison uses the count before this script is added, so it must still be below the
        // limit when a new script arrives.
        EXPECT_LT(running[window]++, static_cast<int>(in_flight)) << "a script for window " << window << " with no room";
        add_seqs(received[window], script);
        // The own count goes down before the outbox hears of the finish, so a delivery that the
        // finish brings finds the count already lowered.
        deliveries.push_back({window, script, [&running, window, finished = std::move(finished)] {
                                  --running[window];
                                  finished();
                              }});
    });
    std::atomic<int> emitting = 2, turns = 0;
    std::vector<std::thread> emitters;
    for (const std::string topic : {"trade:orders", "trade:fills"})
        emitters.emplace_back([this, topic, &emitting, &turns] {
            // At seqs 0, 200, 400 and so on the thread waits until the main thread has counted a
            // new turn. The main loop goes on while a thread is emitting, so the wait ends.
            for (std::uint64_t seq = 0; seq < per_topic; ++seq) {
                // Now and then the emitter waits for a turn, so the events span many turns.
                for (const int seen = turns; seq % 200 == 0 && turns == seen;) std::this_thread::yield();
                outbox.emit(topic, seq_payload(seq));
            }
            --emitting;
        });
    // The threads are already running, so main joins the fills at a point that differs from run to
    // run. The check at the end works from the first fill that arrived.
    outbox.listen(main, "trade:fills");
    // Scripts finish a few turns late.
    auto finish_older_than = [&](std::size_t turns_ago) {
        // The newest turns_ago deliveries are left unfinished. The exchange empties each callback
        // as it is taken, so later passes skip it and no script is finished twice.
        const auto keep = std::min(deliveries.size(), turns_ago);
        for (std::size_t at = 0; at + keep < deliveries.size(); ++at)
            if (auto finished = std::exchange(deliveries[at].finished, nullptr)) finished();
    };
    for (int turn = 0; emitting > 0; turns = ++turn) {
        outbox.deliver_pending();
        // The number left open goes 0, 1, 2 and starts again, so the windows are sometimes nearly
        // full and sometimes free.
        finish_older_than(turn % 3);
    }
    for (auto& emitter : emitters) emitter.join();
    // Each round finishes what is open and delivers what that makes room for, until a round brings
    // no new delivery. The starting value can match no real size, so at least one round runs.
    for (std::size_t settled = SIZE_MAX; settled != deliveries.size();) {
        settled = deliveries.size();
        finish_older_than(0);
        outbox.deliver_pending();
    }
    EXPECT_GT(deliveries.size(), 20u);  // the turns took the events in many scripts

    std::vector<std::uint64_t> all(per_topic);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(received[login.window], (SeqsByTopic{{"trade:orders", all}}));
    EXPECT_EQ(received[main.window].at("trade:orders"), all);
    // Fills began to flow to the main window only once it listened, and from then on whole.
    const auto& fills = received[main.window]["trade:fills"];
    // If the first fill to arrive was seq 200, the expected list is 200 to 2999, 2800 numbers. If
    // none arrived, the list is empty.
    std::vector<std::uint64_t> tail(per_topic - (fills.empty() ? per_topic : fills.front()));
    std::iota(tail.begin(), tail.end(), fills.empty() ? per_topic : fills.front());
    EXPECT_EQ(fills, tail);
}

TEST_F(OutboxTest, AHugeEventArrivesWholeAndTheTurnsAfterItStillDeliver) {
    outbox.listen(login, "trade:md:dom");
    std::string text;  // every kind of byte the literal must escape, well past the room kept
    while (text.size() < 6 * 1024 * 1024) text += "quote \" backslash \\ newline \n tab \t sep \u2028 ctl \x01 \xE2\x82\xAC ";
    // The text is escaped once for JSON here, and again when the outbox quotes the batch as a
    // literal, so the script grows well past the text's own size.
    std::string payload = R"({"text":)";
    json::TextWriter(payload).string(text);
    payload += "}";
    std::vector<std::string> delivered;
    // Calling finished inside the delivery frees the room before the turn is over, so the second
    // event does not have to wait.
    outbox.set_delivery([&](std::uint64_t, const std::string& script, PageOutbox::Finished finished) {
        delivered.push_back(script);
        finished();
    });
    outbox.emit("trade:md:dom", payload);
    outbox.deliver_pending();
    outbox.emit("trade:md:dom", seq_payload(1));
    outbox.deliver_pending();

    ASSERT_EQ(delivered.size(), 2u);
    const auto huge = events_of(delivered[0]);
    ASSERT_EQ(huge.size(), 1u);
    // A plain true check is used because a failed equality check would print both texts, several
    // megabytes each.
    EXPECT_TRUE(*path(huge[0].get_if<json::JsonArray>()->at(1), {"text"})->get_if<std::string>() == text);
    SeqsByTopic seqs;
    add_seqs(seqs, delivered[1]);
    EXPECT_EQ(seqs, (SeqsByTopic{{"trade:md:dom", {1}}}));
}

TEST_F(OutboxTest, EventsAreStampedAsTheyAreEmittedAndAStampAlreadyThereStays) {
    outbox.listen(login, "trade:md:dom");
    outbox.listen(main, "trade:md:dom");
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &outbox};
    // The contract id holds a backslash, quotes and a line separator, so writing the stamp must
    // leave text that needs escaping intact. The stamp itself is left unset.
    auto fresh = [] {
        ostrel::MarketDataDomPrice dom;
        dom.contract_id = "CME\\ES \"Z6\"\u2028";
        dom.latency.zelk_received_ms = 1000;
        return dom;
    };
    auto kept = fresh();
    kept.latency.backend_emitted_ms = 5;
    using vozira_kelvo::domain::events_dm::Event;
    using vozira_kelvo::domain::events_dm::WsEvent;
    // The clock is read before and after the emits, so a stamp made during them must lie between
    // the two readings, both ends included.
    const auto before = vozira_shared::utils::now_millis();
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, fresh()});
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, kept});
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, fresh()});
    const auto after = vozira_shared::utils::now_millis();
    auto scripts = outbox.drain();

    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].second, scripts[1].second);  // one text for every window
    const auto events = events_of(scripts[0].second);
    ASSERT_EQ(events.size(), 3u) << scripts[0].second;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& pair = *events[i].get_if<json::JsonArray>();
        EXPECT_EQ(*pair[0].get_if<std::string>(), "trade:md:dom");
        EXPECT_EQ(*path(pair[1], {"dom", "contract_id"})->get_if<std::string>(), fresh().contract_id);
        const auto stamp = *path(pair[1], {"dom", "latency", "backend_emitted_ms"})->get_if<std::uint64_t>();
        // The second event came with the stamp 5 and must keep it, while the first and third get
        // the time of their emit.
        if (i == 1) EXPECT_EQ(stamp, 5u);
        else EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;
    }
}

// Each window's script carries every event's text escaped, byte for byte, whatever its
// topic, its record or a payload written already holds.
TEST_F(OutboxTest, EveryWindowGetsEachEventsTextEscapedWhateverItHolds) {
    // The topic itself needs escaping: it holds a quote, a backslash, a control character and the
    // bytes of U+2028.
    const std::string topic = "trade:md:dom \"\\\x01\xE2\x80\xA8";
    outbox.listen(login, topic);
    outbox.listen(main, topic);
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &outbox};
    using vozira_kelvo::domain::events_dm::Event;
    using vozira_kelvo::domain::events_dm::WsEvent;
    const std::string texts[] = {"CME\\ES \"Z6\"", "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80", "\x01\x1f\n\t</script>",
                                 "\xFF\xC3 \xF0\x9F\x98\x80 \\u2028"};
    std::string batch = "[";
    for (const auto& text : texts) {
        ostrel::MarketDataDomPrice dom;
        dom.contract_id = text;
        dom.latency.backend_emitted_ms = 5;  // kept, so the text is known beforehand
        Event event{WsEvent::trade_md_dom_price_update, dom};
        // The expected text has to be taken before the event is moved into the emit on the next
        // line.
        batch += "[" + js_string_literal(topic) + "," + json::write_value_text(event) + "],";
        EventBusManager::emit_to_frontend(app, topic, std::move(event));
        batch += "[" + js_string_literal(topic) + "," + text + "],";
        // The text is passed as a finished payload although it is no valid JSON, so the outbox
        // must copy it without parsing it.
        outbox.emit(topic, text);  // written already: any bytes at all
    }
    // Every entry was added with a comma after it, so the last comma is turned into the closing
    // bracket of the list.
    batch.back() = ']';
    const auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 2u);
    for (const auto& [window, script] : scripts)
        EXPECT_EQ(script, "__KELVO_SHELL__._emitMany(" + js_string_literal(batch) + ");\n") << window;
}

// A record whose own content looks like stamps in every way its text can: as text, as a map
// key, as a free-form member, and as a latency record stamped already.
struct LookAlike {
    // This is the one real latency record, whose stamp is to be set; the members below merely
    // contain the same words and numbers.
    ostrel::PipelineTimestamps latency;
    std::map<std::string, std::uint64_t> counts;
    json::JsonValue extra;
    std::string note;

    static constexpr std::string_view wire_name = "LookAlike";
    // The codec reads this table to turn the struct into JSON and back: each entry ties a wire
    // name to a field, and the required ones must be present when a record is read.
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("latency", &LookAlike::latency, Read::required),
                          member("counts", &LookAlike::counts, Read::required),
                          member("extra", &LookAlike::extra, Read::required),
                          member("note", &LookAlike::note, Read::required)};
    }
};

TEST_F(OutboxTest, StampingNeverTouchesARecordsOwnContent) {
    outbox.listen(login, "trade:md:price");
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &outbox};
    // The largest 64-bit number, 18446744073709551615, is the same value that the free-form member
    // and the note spell out in digits.
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    const auto extra = json::parse(R"({"backend_emitted_ms":18446744073709551615,)"
                                   R"("latency":{"backend_emitted_ms":18446744073709551615}})");
    ASSERT_TRUE(extra);
    LookAlike record;
    // Written as JSON, the quote in the first key is escaped, so the text from there on reads
    // exactly like a member called backend_emitted_ms. A search of the text for that name would
    // hit this key first.
    record.counts = {{"a\"backend_emitted_ms", most}, {"backend_emitted_ms", most}};
    record.extra = *extra;
    record.note = R"("backend_emitted_ms":18446744073709551615)";
    using vozira_kelvo::domain::events_dm::Event;
    using vozira_kelvo::domain::events_dm::WsEvent;
    const auto before = vozira_shared::utils::now_millis();
    EventBusManager::emit_to_frontend(app, "trade:md:price", Event{WsEvent::trade_md_price_update, record});
    const auto after = vozira_shared::utils::now_millis();

    const auto events = events_of(script_for(login.window));
    ASSERT_EQ(events.size(), 1u);
    const auto& sent = events[0].get_if<json::JsonArray>()->at(1);
    const auto stamp = *path(sent, {"mdp", "latency", "backend_emitted_ms"})->get_if<std::uint64_t>();
    EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;
    // Only the latency may differ between what was given and what was sent. It is therefore put
    // back from the original into a copy of the sent record, and the two must then be equal in
    // full.
    auto own = json::write_value(record);  // the record as it was given, its stamp aside
    json::JsonValue unstamped = *path(sent, {"mdp"});
    unstamped.get_if<json::JsonObject>()->insert_or_assign("latency", *path(own, {"latency"}));
    EXPECT_EQ(unstamped, own);
}

// A payload that fails halfway through its text.
struct FailingPayload final : vozira_kelvo::app::EventPayload {
    void write(std::string& out, std::uint64_t) const override {
        // Part of the payload is already in the output when the exception leaves, so the outbox
        // has to cut its text back to where the event began.
        out += R"({"half":)";
        throw std::runtime_error("no JSON form");
    }
};

TEST_F(OutboxTest, AnEventThatFailsToBeWrittenLeavesNothingOfItInTheScript) {
    outbox.listen(login, "trade:orders");
    outbox.listen(main, "trade:orders");
    // Failing as the first event of a call, then within an open one, for both windows.
    EXPECT_THROW(outbox.emit("trade:orders", FailingPayload{}), std::runtime_error);
    // The failed emit before this was the first for both windows. This event must open its call
    // properly, with no half-written start or stray comma ahead of it.
    outbox.emit("trade:orders", R"({"seq":1})");
    EXPECT_THROW(outbox.emit("trade:orders", FailingPayload{}), std::runtime_error);
    outbox.emit("trade:orders", R"({"seq":2})");
    const auto scripts = outbox.drain();
    ASSERT_EQ(scripts.size(), 2u);
    for (const auto& [window, script] : scripts)
        EXPECT_EQ(script, "__KELVO_SHELL__._emitMany(" +
                              js_string_literal(R"([["trade:orders",{"seq":1}],["trade:orders",{"seq":2}]])") + ");\n")
            << window;
    // Where no page listens on the topic, the payload is never written.
    EXPECT_NO_THROW(outbox.emit("trade:fills", FailingPayload{}));
}

// A bridge over an outbox, with a command table that knows "echo" and keeps "hold" unanswered.
class BridgeTest : public ::testing::Test {
protected:
    // The bridge gets the outbox for its answers, the command table, and the functions that act
    // outside the pages. Here those just record their arguments or return a fixed value, so a test
    // can see what the pages set off.
    BridgeTest()
        : bridge(outbox,
                 [this](Invocation& call) {
                     // The call is logged before its name is looked at, so unknown commands show
                     // up in calls too. Returning false tells the bridge that the command does not
                     // exist.
                     calls.push_back(call.command + "@" + call.window);
                     if (call.command == "echo") {
                         call.responder->resolve(R"({"result":"ok"})");
                         return true;
                     }
                     if (call.command == "hold") {
                         // Taking the responder keeps the call open after the handler has
                         // returned; the answer comes when the responder is used or released.
                         held = std::move(call.responder);
                         return true;
                     }
                     return false;
                 },
                 {[this](int code) { exits.push_back(code); }, [] {}, [this](std::string_view url) { opened.emplace_back(url); },
                  [] { return std::string("https://releases.test:8443/"); }}) {
        outbox.page_loaded(page);
    }

    // A call as the window's bridge posts it: its key, then the call.
    std::string post(std::string_view call, std::string_view uri = "kelvo://app/login") {
        return post_raw(std::string(key) + std::string(call), uri);
    }

    std::string post_raw(std::string_view message, std::string_view uri = "kelvo://app/login") {
        // The answer goes into the outbox and not back to the caller, so it is fetched by draining
        // straight after. An empty result means that nothing was settled.
        bridge.take_message({page, "login", key, uri}, message);
        return script_of_drain();
    }

    std::string script_of_drain() {
        auto scripts = outbox.drain();
        return scripts.empty() ? "" : scripts[0].second;
    }

    // The value is given as JSON text, so a string needs its own quotes: the result "null" is the
    // word without quotes, an error message has them.
    static std::string settled(int id, bool ok, std::string_view value_json) {
        return "__KELVO_SHELL__._settle(" + std::to_string(id) + (ok ? ",true," : ",false,") + js_string_literal(value_json) +
               ");\n";
    }

    PageOutbox outbox;
    PageBridge bridge;
    const PageId page{1, 1};
    const std::string_view key = "5eb1c2d0f00d4e1a9a7b3c6d8e2f4a10";
    std::vector<std::string> calls;
    std::vector<int> exits;
    std::vector<std::string> opened;
    // Declared after the outbox, so it is destroyed first, and a responder still held at the end
    // can send its rejection to an outbox that exists.
    std::unique_ptr<Responder> held;
};

TEST_F(BridgeTest, CommandsGoToTheCommandTableWithTheCallingWindow) {
    EXPECT_EQ(post(R"({"id":1,"kind":"invoke","name":"echo","args":{"password":"x"}})"), settled(1, true, R"({"result":"ok"})"));
    EXPECT_EQ(post(R"({"id":2,"kind":"invoke","name":"nope"})"), settled(2, false, R"("Command nope not found")"));
    // The arguments may be left out, as in the call before, but a list is refused. The bridge does
    // that before the command table is asked, so calls holds two entries and not three.
    EXPECT_EQ(post(R"({"id":3,"kind":"invoke","name":"echo","args":[1]})"),
              settled(3, false, R"("invalid args for command `echo`: the arguments must be an object")"));
    EXPECT_EQ(calls, (std::vector<std::string>{"echo@login", "nope@login"}));
}

TEST_F(BridgeTest, AnUnansweredCallIsRejectedOnceWhenItsResponderIsReleased) {
    EXPECT_EQ(post(R"({"id":4,"kind":"invoke","name":"hold"})"), "");
    // Releasing the responder without an answer settles the call as failed, so the page's promise
    // does not stay open for good.
    held.reset();
    EXPECT_EQ(script_of_drain(), settled(4, false, R"("hold ended without a reply")"));
}

TEST_F(BridgeTest, CallsFromForeignPagesOrOutsideTheTopFramesBridgeGetNoAnswer) {
    const std::string_view call = R"({"id":1,"kind":"invoke","name":"echo"})";
    EXPECT_EQ(post(call, "https://evil.example/"), "");
    EXPECT_EQ(post(call, "kelvo://apple/"), "");
    // Key and address are right here, but the load number is that of an earlier page, which is
    // enough for the call to be dropped.
    bridge.take_message({{1, 0}, "login", key, "kelvo://app/login"}, std::string(key) + std::string(call));  // old page
    EXPECT_TRUE(outbox.drain().empty());
    // A frame inside the page posts without the key, or with a guess; the page's own calls
    // must not be settled by the answer either.
    EXPECT_EQ(post_raw(call), "");
    // The key has the right length and differs in its last character alone, so the whole key has
    // to be compared. The next line drops the first character instead, which shifts the rest.
    EXPECT_EQ(post_raw(std::string(key.substr(0, 31)) + "1" + std::string(call)), "");
    EXPECT_EQ(post_raw(std::string(key.substr(1)) + std::string(call)), "");
    // An empty key is a prefix of any message, so the comparison alone would let this call
    // through; a window without a key must be refused outright.
    bridge.take_message({page, "login", "", "kelvo://app/login"}, call);  // a window without a key
    EXPECT_TRUE(outbox.drain().empty());
    EXPECT_TRUE(calls.empty());
}

// The id is read apart from the rest, from the very start of the call, so a call whose JSON is
// broken further on can still be settled. A leading space, a negative or quoted id, or a number
// with nothing after it gives no id and so no answer. The column in the error counts within the
// call, without the key before it.
TEST_F(BridgeTest, MalformedCallsAreRejectedWhenTheirIdCanBeRead) {
    // Half an emoji, escaped, is no character: the call cannot be read, but its promise settles.
    EXPECT_EQ(post(R"({"id":5,"kind":"invoke","name":"echo","args":{"text":"\ud83d"}})"),
              settled(5, false,
                      R"("the page call is not valid JSON: lone leading surrogate in hex escape at line 1 column 60")"));
    EXPECT_EQ(post(R"({"id":6,"kind":"invoke"})"), settled(6, false, R"("the page call lacks its id, kind or name")"));
    EXPECT_EQ(post(R"({"id":7,"kind":"invoke","name":1})"), settled(7, false, R"("the page call lacks its id, kind or name")"));
    EXPECT_EQ(post(R"({"id":8})"), settled(8, false, R"("the page call lacks its id, kind or name")"));
    // No readable id: nothing can be settled.
    for (const char* unreadable : {"not json", R"({"kind":"invoke","name":"echo"})", R"({"id":-1,"kind":"invoke"})",
                                   R"({"id":"9","kind":"invoke"})", R"({"id":9)", R"( {"id":9,"kind":"invoke"})"})
        EXPECT_EQ(post(unreadable), "") << unreadable;
    EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, AnOverLongCallIsRejectedWithoutBeingRead) {
    std::string call = R"({"id":3,"kind":"invoke","name":"echo","args":{"text":")";
    // The 3 leaves room for the closing quote and two braces added next, so the call has exactly
    // the largest size allowed. The key in front of it does not count.
    call.append(max_page_call_bytes - call.size() - 3, 'x');
    call += "\"}}";
    ASSERT_EQ(call.size(), max_page_call_bytes);
    EXPECT_EQ(post(call), settled(3, true, R"({"result":"ok"})"));  // the largest call is read
    // One more letter inside the text makes the call one byte too long while it stays valid JSON,
    // so the size alone is the reason for the refusal. Its id is still found, and the command
    // table is not asked.
    call.insert(call.size() - 3, "x");
    EXPECT_EQ(post(call), settled(3, false,
                                  "\"the page call of " + std::to_string(max_page_call_bytes + 1) + " bytes is larger than the " +
                                      std::to_string(max_page_call_bytes) + " bytes the program reads\""));
    EXPECT_EQ(calls.size(), 1u);
}

// Allowed operations of this kind are answered by the bridge itself and do not reach the command
// table. The release address comes from the function given at construction. Other names are
// rejected with their name in the message, so the page's promise settles.
TEST_F(BridgeTest, ShellOperationsOutsideTheAllowListAreRefusedAtOnce) {
    EXPECT_EQ(post(R"({"id":1,"kind":"plugin","name":"app:getName"})"), settled(1, true, R"("Vozira Kelvo Zelk")"));
    EXPECT_EQ(post(R"({"id":2,"kind":"plugin","name":"app:getVersion"})"), settled(2, true, R"("0.2.16")"));
    EXPECT_EQ(post(R"({"id":5,"kind":"plugin","name":"app:getReleaseBaseUrl"})"),
              settled(5, true, R"("https://releases.test:8443/")"));
    EXPECT_EQ(post(R"({"id":3,"kind":"plugin","name":"log:info","args":{}})"), settled(3, false, R"("log:info not allowed")"));
    EXPECT_EQ(post(R"({"id":4,"kind":"plugin","name":"window:minimize"})"), settled(4, false, R"("window:minimize not allowed")"));
}

// These names are on the allow list, yet the calls are rejected. Resolving with an empty result
// would read as "no update", which the pages could not tell from a real check.
TEST_F(BridgeTest, TheUpdaterSaysItIsNotAvailableRatherThanThatThereIsNoUpdate) {
    int id = 0;
    for (const char* operation : {"updater:check", "updater:download", "updater:install"}) {
        ++id;
        const auto call = R"({"id":)" + std::to_string(id) + R"(,"kind":"plugin","name":")" + operation +
                          R"(","args":{"timeout":30000}})";
        EXPECT_EQ(post(call), settled(id, false, R"("the updater is not available in this build")")) << operation;
    }
}

TEST_F(BridgeTest, OpenerAndProcessOperationsCheckTheirArguments) {
    EXPECT_EQ(post(R"({"id":1,"kind":"plugin","name":"opener:openUrl","args":{"url":"https://example.com"}})"),
              settled(1, true, "null"));
    EXPECT_EQ(post(R"({"id":2,"kind":"plugin","name":"opener:openUrl","args":{"url":"file:///etc/passwd"}})"),
              settled(2, false, R"("opener:openUrl not allowed for this URL")"));
    EXPECT_EQ(post(R"({"id":3,"kind":"plugin","name":"opener:openUrl"})"),
              settled(3, false, R"("invalid args for opener:openUrl: `url` must be a string")"));
    // Just the allowed address reached the opener; the refused one and the call without an address
    // left no trace.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com"}));
    // A number in quotes is not converted: the code must be a JSON integer, or the program does
    // not exit.
    EXPECT_EQ(post(R"({"id":4,"kind":"plugin","name":"process:exit","args":{"code":"3"}})"),
              settled(4, false, R"("invalid args for process:exit: `code` must be an integer")"));
    EXPECT_EQ(post(R"({"id":5,"kind":"plugin","name":"process:exit","args":{"code":3}})"), settled(5, true, "null"));
    EXPECT_EQ(exits, (std::vector<int>{3}));
}

// The topic is registered for the page that sent the call, through the same outbox that carries
// the answers. An event emitted afterwards therefore reaches it, and after the matching unlisten
// nothing is queued.
TEST_F(BridgeTest, ListeningRegistersTheTopicForThisPage) {
    EXPECT_EQ(post(R"({"id":1,"kind":"plugin","name":"event:listen","args":{"topic":"trade:orders"}})"), settled(1, true, "null"));
    outbox.emit("trade:orders", "{}");
    EXPECT_NE(script_of_drain().find("_emitMany"), std::string::npos);
    EXPECT_EQ(post(R"({"id":2,"kind":"plugin","name":"event:unlisten","args":{"topic":"trade:orders"}})"), settled(2, true, "null"));
    outbox.emit("trade:orders", "{}");
    EXPECT_TRUE(outbox.drain().empty());
}

}  // namespace
