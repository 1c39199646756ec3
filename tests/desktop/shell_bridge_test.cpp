// The shell's page-facing logic without windows: how requests find embedded files, what
// the pages may call and open, and how calls and events travel between program and pages.

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <stdexcept>

#include "desktop/outbound_events/event_bus.hpp"
#include "desktop/shell/asset_table.hpp"
#include "desktop/shell/capability.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "desktop/shell/page_outbox.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/page_security.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/utils/clock.hpp"

namespace {

using namespace vozira_kelvo::shell;
using vozira_kelvo::app::Invocation;
using vozira_kelvo::app::max_page_call_bytes;
using vozira_kelvo::app::Responder;
using vozira_kelvo::outbound_events::EventBusManager;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;

TEST(AssetResolution, RequestPathsFindTheirFileOrTheIndexDocument) {
    const std::set<std::string, std::less<>> files{"/index.html", "/assets/app.js", "/docs.html", "/guide/index.html",
                                                   "/a b.txt"};
    const auto exists = [&](std::string_view key) { return files.contains(key); };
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

TEST(AssetResolution, NothingWithoutAnIndexDocumentOrWithBrokenEscapes) {
    const auto only_script = [](std::string_view key) { return key == "/app.js"; };
    EXPECT_EQ(resolve_asset_key("/app.js", only_script), "/app.js");
    EXPECT_EQ(resolve_asset_key("/login", only_script), std::nullopt);
    EXPECT_EQ(resolve_asset_key("/app%zz.js", [](std::string_view) { return true; }), std::nullopt);
}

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
    static std::vector<unsigned char> compressed(const std::string& text) {
        uLongf size = compressBound(text.size());
        std::vector<unsigned char> out(size);
        compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
        out.resize(size);
        return out;
    }

    const std::string index = "<!doctype html><title>pages</title>";
    const std::string script = std::string(5000, 'x') + "console.log(1)";
    const std::vector<unsigned char> index_z = compressed(index);
    const std::vector<unsigned char> script_z = compressed(script);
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
    auto route = table.serve("/main");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->key, "/index.html");
    EXPECT_EQ(*route->bytes, index);
    EXPECT_EQ(table.get("/assets/app.js"), served->bytes);  // decompressed once, then kept
}

TEST_F(AssetTableTest, DamagedStreamCountsAsAbsent) {
    AssetTable table(assets);
    EXPECT_EQ(table.get("/assets/damaged.js"), nullptr);
    EXPECT_FALSE(table.serve("/assets/damaged.js"));
}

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
    EXPECT_EQ(judge_new_window("https://example.com/"), open_externally);
    EXPECT_EQ(judge_new_window("http://example.com/"), refuse);
    EXPECT_EQ(judge_new_window("kelvo://app/main"), refuse);
}

TEST(PageSecurity, PolicyAllowsScriptsOnlyFromTheAppOriginAndListedInlineHashes) {
    const std::string_view hashes[] = {"'sha256-abc='"};
    const auto policy = content_security_policy(hashes);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-abc=';"), std::string::npos) << policy;
    for (const char* part : {"default-src 'self'", "worker-src 'self'", "object-src 'none'", "frame-src 'none'",
                             "base-uri 'none'", "connect-src 'self'"})
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_NE(content_security_policy({}).find("script-src 'self';"), std::string::npos);
}

TEST(Capability, AllowsExactlyTheOperationsThePagesUse) {
    for (const char* operation : {"app:getName", "app:getVersion", "event:listen", "event:unlisten", "updater:check",
                                  "updater:download", "updater:install", "process:exit", "process:relaunch",
                                  "opener:openUrl"})
        EXPECT_TRUE(is_allowed_operation(operation)) << operation;
    for (const char* operation : {"log:info", "window:minimize", "window:setTitle", "webview:create", "app:getname",
                                  "opener:revealItemInDir", ""})
        EXPECT_FALSE(is_allowed_operation(operation)) << operation;
}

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

TEST(PageScripts, BridgeCarriesTheQuotedWindowLabelAndKey) {
    const auto script = bridge_script("pop\"up", "0123abcd");
    EXPECT_TRUE(script.ends_with("(\"pop\\\"up\", \"0123abcd\");\n")) << script.substr(script.size() - 40);
    EXPECT_NE(script.find("__KELVO_SHELL__"), std::string::npos);
}

TEST(PageScripts, EveryWindowKeyIsNewAndUnguessable) {
    const auto a = new_window_key(), b = new_window_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

// One outbox with two loaded windows.
class OutboxTest : public ::testing::Test {
protected:
    OutboxTest() {
        outbox.page_loaded(login);
        outbox.page_loaded(main);
    }

    std::string script_for(std::uint64_t window) {
        for (auto& [w, script] : outbox.drain())
            if (w == window) return script;
        return "";
    }

    PageOutbox outbox;
    const PageId login{1, 1};
    const PageId main{2, 1};
};

TEST_F(OutboxTest, RepliesFollowTheEventsEmittedBeforeThemInOneScriptPerWindow) {
    outbox.listen(login, "trade:md:price");
    outbox.emit("trade:md:price", R"({"seq":1})");
    outbox.emit("trade:md:price", R"({"seq":2})");
    outbox.reply(login, 7, true, R"({"result":null})");
    outbox.emit("trade:md:price", R"({"seq":3})");
    EXPECT_EQ(script_for(1),
              "__KELVO_SHELL__._emitMany(" + js_string_literal(R"([["trade:md:price",{"seq":1}],["trade:md:price",{"seq":2}]])") +
                  ");\n__KELVO_SHELL__._settle(7,true," + js_string_literal(R"({"result":null})") +
                  ");\n__KELVO_SHELL__._emitMany(" + js_string_literal(R"([["trade:md:price",{"seq":3}]])") + ");\n");
    EXPECT_TRUE(outbox.drain().empty());  // all taken
}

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

// The events of one window's script, read back as the page reads them: the literal, then
// its JSON text. Empty when the script is not one batch of events.
json::JsonArray events_of(std::string_view script) {
    constexpr std::string_view head = "__KELVO_SHELL__._emitMany(", tail = ");\n";
    if (!script.starts_with(head) || !script.ends_with(tail)) return {};
    auto literal = json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
    const auto* text = literal ? literal->get_if<std::string>() : nullptr;
    if (!text) return {};
    auto events = json::parse(*text);
    const auto* list = events ? events->template get_if<json::JsonArray>() : nullptr;
    return list ? *list : json::JsonArray{};
}

const json::JsonValue* path(const json::JsonValue& value, std::initializer_list<std::string_view> keys) {
    const json::JsonValue* at = &value;
    for (auto key : keys) {
        const auto* object = at->get_if<json::JsonObject>();
        at = object ? object->find(key) : nullptr;
        if (!at) return nullptr;
    }
    return at;
}

TEST_F(OutboxTest, EventsOfOneTurnCarryTheTimeTheirScriptsAreTakenInEveryWindow) {
    outbox.listen(login, "trade:md:dom");
    outbox.listen(main, "trade:md:dom");
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &outbox};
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
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, fresh()});
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, kept});
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, fresh()});
    const auto before = vozira_shared::utils::now_millis();
    auto scripts = outbox.drain();
    const auto after = vozira_shared::utils::now_millis();

    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].second, scripts[1].second);  // one text, one time, for every window
    const auto events = events_of(scripts[0].second);
    ASSERT_EQ(events.size(), 3u) << scripts[0].second;
    std::vector<std::uint64_t> stamps;
    for (const auto& event : events) {
        const auto& pair = *event.get_if<json::JsonArray>();
        EXPECT_EQ(*pair[0].get_if<std::string>(), "trade:md:dom");
        EXPECT_EQ(*path(pair[1], {"dom", "contract_id"})->get_if<std::string>(), fresh().contract_id);
        stamps.push_back(*path(pair[1], {"dom", "latency", "backend_emitted_ms"})->get_if<std::uint64_t>());
    }
    EXPECT_GE(stamps[0], before);
    EXPECT_LE(stamps[0], after);
    EXPECT_EQ(stamps, (std::vector<std::uint64_t>{stamps[0], 5, stamps[0]}));
}

// A payload that fails halfway through its text.
struct FailingPayload final : vozira_kelvo::app::EventPayload {
    std::size_t write(std::string& out, std::uint64_t) const override {
        out += R"({"half":)";
        throw std::runtime_error("no JSON form");
    }
};

TEST_F(OutboxTest, AnEventThatFailsToBeWrittenLeavesNothingOfItInTheScript) {
    outbox.listen(login, "trade:orders");
    outbox.emit("trade:orders", R"({"seq":1})");
    EXPECT_THROW(outbox.emit("trade:orders", FailingPayload{}), std::runtime_error);
    outbox.emit("trade:orders", R"({"seq":2})");
    EXPECT_EQ(script_for(1), "__KELVO_SHELL__._emitMany(" +
                                 js_string_literal(R"([["trade:orders",{"seq":1}],["trade:orders",{"seq":2}]])") + ");\n");
    // Where no page listens on the topic, the payload is never written.
    EXPECT_NO_THROW(outbox.emit("trade:fills", FailingPayload{}));
}

TEST(PageScripts, EscapingKeepsEveryByteThatNeedsNoEscape) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\xE2\x82\xAC and \xE2\x80", "\xE2\x82\xAC and \xE2\x80"},  // the euro sign; a cut-off character
        {"\xE2\x80\xE2\x80\xA8", "\xE2\x80\\u2028"},
        {"\x1f\x7f\"", "\\u001f\x7f\\\""},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        std::string out = "x";
        append_escaped(out, text);
        EXPECT_EQ(out, "x" + std::string(escaped)) << text;
        EXPECT_EQ(escaped_length(text), escaped.size()) << text;
    }
}

// A bridge over an outbox, with a command table that knows "echo" and keeps "hold" unanswered.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
        : bridge(outbox,
                 [this](Invocation& call) {
                     calls.push_back(call.command + "@" + call.window);
                     if (call.command == "echo") {
                         call.responder->resolve(R"({"result":"ok"})");
                         return true;
                     }
                     if (call.command == "hold") {
                         held = std::move(call.responder);
                         return true;
                     }
                     return false;
                 },
                 {[this](int code) { exits.push_back(code); }, [] {}, [this](std::string_view url) { opened.emplace_back(url); }}) {
        outbox.page_loaded(page);
    }

    // A call as the window's bridge posts it: its key, then the call.
    std::string post(std::string_view call, std::string_view uri = "kelvo://app/login") {
        return post_raw(std::string(key) + std::string(call), uri);
    }

    std::string post_raw(std::string_view message, std::string_view uri = "kelvo://app/login") {
        bridge.take_message({page, "login", key, uri}, message);
        return script_of_drain();
    }

    std::string script_of_drain() {
        auto scripts = outbox.drain();
        return scripts.empty() ? "" : scripts[0].second;
    }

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
    std::unique_ptr<Responder> held;
};

TEST_F(BridgeTest, CommandsGoToTheCommandTableWithTheCallingWindow) {
    EXPECT_EQ(post(R"({"id":1,"kind":"invoke","name":"echo","args":{"password":"x"}})"), settled(1, true, R"({"result":"ok"})"));
    EXPECT_EQ(post(R"({"id":2,"kind":"invoke","name":"nope"})"), settled(2, false, R"("Command nope not found")"));
    EXPECT_EQ(post(R"({"id":3,"kind":"invoke","name":"echo","args":[1]})"),
              settled(3, false, R"("invalid args for command `echo`: the arguments must be an object")"));
    EXPECT_EQ(calls, (std::vector<std::string>{"echo@login", "nope@login"}));
}

TEST_F(BridgeTest, AnUnansweredCallIsRejectedOnceWhenItsResponderIsReleased) {
    EXPECT_EQ(post(R"({"id":4,"kind":"invoke","name":"hold"})"), "");
    held.reset();
    EXPECT_EQ(script_of_drain(), settled(4, false, R"("hold ended without a reply")"));
}

TEST_F(BridgeTest, CallsFromForeignPagesOrOutsideTheTopFramesBridgeGetNoAnswer) {
    const std::string_view call = R"({"id":1,"kind":"invoke","name":"echo"})";
    EXPECT_EQ(post(call, "https://evil.example/"), "");
    EXPECT_EQ(post(call, "kelvo://apple/"), "");
    bridge.take_message({{1, 0}, "login", key, "kelvo://app/login"}, std::string(key) + std::string(call));  // old page
    EXPECT_TRUE(outbox.drain().empty());
    // A frame inside the page posts without the key, or with a guess; the page's own calls
    // must not be settled by the answer either.
    EXPECT_EQ(post_raw(call), "");
    EXPECT_EQ(post_raw(std::string(key.substr(0, 31)) + "1" + std::string(call)), "");
    EXPECT_EQ(post_raw(std::string(key.substr(1)) + std::string(call)), "");
    bridge.take_message({page, "login", "", "kelvo://app/login"}, call);  // a window without a key
    EXPECT_TRUE(outbox.drain().empty());
    EXPECT_TRUE(calls.empty());
}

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
    call.append(max_page_call_bytes - call.size() - 3, 'x');
    call += "\"}}";
    ASSERT_EQ(call.size(), max_page_call_bytes);
    EXPECT_EQ(post(call), settled(3, true, R"({"result":"ok"})"));  // the largest call is read
    call.insert(call.size() - 3, "x");
    EXPECT_EQ(post(call), settled(3, false,
                                  "\"the page call of " + std::to_string(max_page_call_bytes + 1) + " bytes is larger than the " +
                                      std::to_string(max_page_call_bytes) + " bytes the program reads\""));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(BridgeTest, ShellOperationsOutsideTheAllowListAreRefusedAtOnce) {
    EXPECT_EQ(post(R"({"id":1,"kind":"plugin","name":"app:getName"})"), settled(1, true, R"("Vozira Kelvo Zelk")"));
    EXPECT_EQ(post(R"({"id":2,"kind":"plugin","name":"app:getVersion"})"), settled(2, true, R"("0.2.16")"));
    EXPECT_EQ(post(R"({"id":3,"kind":"plugin","name":"log:info","args":{}})"), settled(3, false, R"("log:info not allowed")"));
    EXPECT_EQ(post(R"({"id":4,"kind":"plugin","name":"window:minimize"})"), settled(4, false, R"("window:minimize not allowed")"));
}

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
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com"}));
    EXPECT_EQ(post(R"({"id":4,"kind":"plugin","name":"process:exit","args":{"code":"3"}})"),
              settled(4, false, R"("invalid args for process:exit: `code` must be an integer")"));
    EXPECT_EQ(post(R"({"id":5,"kind":"plugin","name":"process:exit","args":{"code":3}})"), settled(5, true, "null"));
    EXPECT_EQ(exits, (std::vector<int>{3}));
}

TEST_F(BridgeTest, ListeningRegistersTheTopicForThisPage) {
    EXPECT_EQ(post(R"({"id":1,"kind":"plugin","name":"event:listen","args":{"topic":"trade:orders"}})"), settled(1, true, "null"));
    outbox.emit("trade:orders", "{}");
    EXPECT_NE(script_of_drain().find("_emitMany"), std::string::npos);
    EXPECT_EQ(post(R"({"id":2,"kind":"plugin","name":"event:unlisten","args":{"topic":"trade:orders"}})"), settled(2, true, "null"));
    outbox.emit("trade:orders", "{}");
    EXPECT_TRUE(outbox.drain().empty());
}

}  // namespace
