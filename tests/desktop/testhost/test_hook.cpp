/*
 * Lets a test steer the desktop program's windows: settings read once from the environment decide
 * which files are written, which pages are served and which script is added. Page commands pass
 * through a wrapper that can log how each was answered, while the "test:" operations report lines
 * and start emitter threads. In the price benchmark a thread stores the time of each emission, the
 * page sends the sequence numbers back, and the run computes its latencies and answers the
 * starting call once enough echoes are in. The emitter threads hold references to the runs, the
 * event bus handle and the page events, so those have to stay alive until the threads are joined.
 */
#include "tests/desktop/testhost/test_hook.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "desktop/outbound_events/event_bus.hpp"
#include "desktop/services/general_services/release_endpoint.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vozira_kelvo::shell {

namespace json = vozira_shared::json;

namespace {

// A variable set to an empty string counts as unset, so it leaves its facility switched off.
std::optional<std::filesystem::path> path_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

// A file that can't be opened gives nothing, while an empty file gives an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Opens and closes the file on each call, so the line has been handed to the system by the time
// this returns and a test can read it while the program still runs.
void append_line(const std::filesystem::path& path, std::string_view line) {
    std::ofstream file(path, std::ios::app);
    file << line << '\n';
}

// Notes in the calls file how a page command was answered, then passes the answer on.
class NotedResponder final : public app::Responder {
public:
    // Window and command are copied here, so the note can be written later without going back to
    // the invocation.
    NotedResponder(std::unique_ptr<app::Responder> inner, std::filesystem::path calls, const app::Invocation& invocation)
        : inner_(std::move(inner)), calls_(std::move(calls)), window_(invocation.window), command_(invocation.command) {}

    void resolve(std::string body_json) override {
        // Noted before the answer is passed on: whoever sees the answer can already find its line
        // in the calls file.
        note(false);
        inner_->resolve(std::move(body_json));
    }
    void reject(std::string value_json) override {
        // An unserved command is recognised only by this wording in the rejection. If the message
        // changes, such commands are logged as served.
        note(value_json.find("is not available in this build") != std::string::npos);
        inner_->reject(std::move(value_json));
    }

private:
    void note(bool unserved) const {
        json::JsonObject line;
        line.insert_or_assign("window", json::JsonValue(window_));
        line.insert_or_assign("command", json::JsonValue(command_));
        line.insert_or_assign("unserved", json::JsonValue(unserved));
        append_line(calls_, json::write_text(json::JsonValue(std::move(line))));
    }

    std::unique_ptr<app::Responder> inner_;
    std::filesystem::path calls_;
    std::string window_;
    std::string command_;
};

// The pointer leads into `args` and is valid only as long as they are; an absent key and a value
// that is not a string both give null.
const std::string* string_arg(const json::JsonObject& args, std::string_view key) {
    const auto* value = args.find(key);
    return value ? value->get_if<std::string>() : nullptr;
}

// An absent value, or one not held as an unsigned integer, reads as 0, which the emitters take as
// "no pacing" for a rate.
std::uint64_t unsigned_arg(const json::JsonObject& args, std::string_view key) {
    const auto* value = args.find(key);
    const auto* number = value ? value->get_if<std::uint64_t>() : nullptr;
    return number ? *number : 0;
}

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A price-sized event carrying its sequence number and emission time.
std::string tick_payload(std::uint64_t seq) {
    // The clock is read once so that both times in the payload agree: 1765790000123456 µs also
    // goes out as 1765790000123 ms.
    const auto emitted = now_us();
    return R"({"kind":"trade-md-price-update","mdp":{"symbol":"ESZ6","bid_price":5012.25,"ask_price":5012.5,)"
           R"("bid_qty":12,"ask_qty":7,"last_price":5012.25,"last_qty":1,"volume":123456,"latency":{"backend_emitted_ms":)" +
           std::to_string(emitted / 1000) + "}},\"seq\":" + std::to_string(seq) +
           ",\"emitted_us\":" + std::to_string(emitted) + "}";
}

// Runs on its own thread, so it owns the topic and the responder; only the page events are shared.
void emit_ticks(app::PageEvents& events, std::string topic, std::uint64_t count, std::uint64_t rate,
                std::unique_ptr<app::Responder> responder) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seq = 0; seq < count; ++seq) {
        if (rate > 0) {
            // Due times count from the start rather than from the previous event, so a late event
            // does not delay the rest. At a rate of 2000, number 3 is due 3 * 1000000 / 2000 =
            // 1500 µs after the start.
            const auto due = start + std::chrono::microseconds(seq * 1'000'000 / rate);
            // Events due within a millisecond go out at once instead of sleeping. At a rate of
            // 2000, numbers 0 to 2 leave together and number 3 is the first to wait.
            if (due - std::chrono::steady_clock::now() > std::chrono::milliseconds(1)) std::this_thread::sleep_until(due);
        }
        events.emit(topic, tick_payload(seq));
    }
    // Answered only after the last emission; a count of 0 emits nothing and answers 0 straight
    // away.
    responder->resolve(std::to_string(count));
}

// A price update as market data brings it: the sequence number rides as its volume.
vozira_shared::nats::nats_payload::ostrel::MarketDataPrice bench_price(std::uint64_t seq) {
    vozira_shared::nats::nats_payload::ostrel::MarketDataPrice price;
    price.contract_id = "CME\\ES\\202612";
    // Cycles through eight prices, 5012.25 to 5014.00, so that neighbouring updates differ in
    // price as well as in volume.
    price.last_price = 5012.25 + static_cast<double>(seq % 8) * 0.25;
    price.change = 12.5;
    price.volume = seq;
    price.last_vol = 1;
    price.bid_price = 5012.25;
    price.offer_price = 5012.5;
    price.bid_volume = 12;
    price.offer_volume = 7;
    price.open = 4998.75;
    price.high = 5020;
    price.low = 4990.5;
    price.trading_day = "20261215";
    price.latency.zelk_received_ms = 1765790000000;
    price.latency.sent_to_nats_ms = 1765790000001;
    price.latency.backend_received_ms = 1765790000002;
    return price;
}

// Emits `count` price updates through the event bus, paced to `rate` a second (none: at
// once), noting when each left.
void stream_prices(app::AppHandle& app, EventRun& run, std::uint64_t rate) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seq = 0; seq < run.emitted.size(); ++seq) {
        if (rate > 0) {
            const auto due = start + std::chrono::microseconds(seq * 1'000'000 / rate);
            if (due - std::chrono::steady_clock::now() > std::chrono::milliseconds(1)) std::this_thread::sleep_until(due);
        }
        // Stored before the emission, because the echo subtracts this time and may come back while
        // the loop is still running.
        run.emitted[seq] = std::chrono::steady_clock::now();
        outbound_events::EventBusManager::emit_to_frontend(
            app, json::wire_string(domain::events_dm::WsTopic::md_price),
            domain::events_dm::Event{domain::events_dm::WsEvent::trade_md_price_update, bench_price(seq)});
    }
}

// Takes a copy to sort, so the caller's order is kept. Needs at least one value; the index is
// capped at the last one. With 100 values, 0.5 picks index 50 and 0.99 picks index 99.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

}  // namespace

// Takes the echo of sequence numbers from the page; once all have come back, reports the
// run and answers the call that started it.
void EventRun::echoed(const json::JsonArray& seqs, const std::optional<std::filesystem::path>& report_file) {
    // One arrival time serves the whole batch, as its numbers came back in a single call.
    const auto now = std::chrono::steady_clock::now();
    for (const auto& seq : seqs) {
        const auto* n = seq.get_if<std::uint64_t>();
        // Skips entries that are not numbers of this run, which keeps the index below within
        // `emitted`.
        if (!n || *n >= emitted.size()) continue;
        latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - emitted[*n]).count());
    }
    // An empty `done` means the run has been reported, so later echoes end here.
    if (latencies_ms.size() < emitted.size() || !done) return;
    // Measured from the first emission to this last echo, so the events per second cover the whole
    // round trip, pacing included.
    const double seconds = std::chrono::duration<double>(now - emitted.front()).count();
    std::ostringstream line;
    line << R"({"check":")" << name << R"(","value":{"events":)" << emitted.size() << R"(,"events_per_s":)"
         << static_cast<std::uint64_t>(static_cast<double>(emitted.size()) / seconds) << R"(,"latency_median_ms":)"
         << quantile(latencies_ms, 0.5) << R"(,"latency_p99_ms":)" << quantile(latencies_ms, 0.99) << "}}";
    if (report_file) append_line(*report_file, line.str());
    // Empties `done` as it answers, so the starting call is answered once and the run is reported
    // once.
    std::exchange(done, nullptr)->resolve(std::to_string(emitted.size()));
}

std::unique_ptr<TestHook> TestHook::from_environment() {
    auto hook = std::make_unique<TestHook>();
    // The script is read now and kept as text; the other settings stay paths that are used when
    // needed.
    if (auto script = path_from("VOZIRA_KELVO_TEST_SCRIPT")) hook->script_ = read_file(*script);
    hook->report_file_ = path_from("VOZIRA_KELVO_TEST_REPORT");
    hook->pages_dir_ = path_from("VOZIRA_KELVO_TEST_PAGES");
    hook->opener_log_ = path_from("VOZIRA_KELVO_OPENER_LOG");
    hook->calls_file_ = path_from("VOZIRA_KELVO_TEST_CALLS");
    return hook;
}

std::optional<std::function<void(std::string_view)>> TestHook::opener() const {
    if (!opener_log_) return std::nullopt;
    // The path is copied into the function, which therefore does not depend on the hook staying
    // alive.
    return [log = *opener_log_](std::string_view url) { append_line(log, url); };
}

std::optional<std::string> TestHook::page(std::string_view request_path) const {
    constexpr std::string_view prefix = "/__test/";
    if (!pages_dir_ || !request_path.starts_with(prefix)) return std::nullopt;
    const auto name = request_path.substr(prefix.size());
    // Accepts a single file name of letters, digits, dots, dashes and underscores that does not
    // start with a dot: "a.html" is read, while "sub/a.html", ".a" and an empty name give no page.
    const bool plain = !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
    return plain ? read_file(*pages_dir_ / std::string(name)) : std::nullopt;
}

void TestHook::extend(PageWindow::Page& page) const {
    if (script_) page.scripts.push_back(*script_);
    page.developer_tools = true;
}

void TestHook::prepare(app::AppHandle& app) { services::general_services::register_test_release_endpoint(app.state()); }

app::CommandHandler TestHook::commands(app::CommandHandler program_commands) {
    // The returned handler owns the program's handler and a copy of the calls path.
    return [commands = std::move(program_commands), calls = calls_file_](app::Invocation& invocation) {
        if (invocation.command != "test_echo") {
            // The responder is wrapped before the program's handler sees the invocation, so
            // answers given later, after the handler has returned, are noted too.
            if (calls) invocation.responder = std::make_unique<NotedResponder>(std::move(invocation.responder), *calls, invocation);
            // With no program handler the command is reported as not handled.
            return commands && commands(invocation);
        }
        // Arguments that are not an object are echoed as an empty object.
        const auto* args = std::get_if<json::JsonObject>(&invocation.args);
        invocation.responder->resolve("{\"result\":" + json::write_text(json::JsonValue(args ? *args : json::JsonObject{})) +
                                      "}");
        return true;
    };
}

void TestHook::install(PageBridge& bridge, app::PageEvents& events, app::WindowHost&) {
    // The operations capture `this`, so the hook has to outlive their use by the bridge.
    bridge.add_extra_operation("test:report", [this](const json::JsonObject& args, PageId, std::unique_ptr<app::Responder> r) {
        const auto* line = string_arg(args, "line");
        if (report_file_ && line) append_line(*report_file_, *line);
        r->resolve("null");
    });
    bench_app_ = std::make_unique<app::AppHandle>(app::AppPaths{}, nullptr, &events);
    bridge.add_extra_operation("test:stream", [this](const json::JsonObject& args, PageId, std::unique_ptr<app::Responder> r) {
        const auto* name = string_arg(args, "run");
        const auto count = unsigned_arg(args, "count");
        // A run needs at least one event: without any, no echo could complete it, and the report
        // reads the first emission time.
        if (!name || count == 0) return r->reject(js_string_literal("test:stream needs a run name and a count"));
        // Each run sits behind its own pointer, so the reference given to the thread stays valid
        // when the vector grows. The responder moves into the run and is answered by the last
        // echo, not here.
        auto& run = *runs_.emplace_back(std::make_unique<EventRun>(*name, count, std::move(r)));
        emitters_.emplace_back(stream_prices, std::ref(*bench_app_), std::ref(run), unsigned_arg(args, "rate"));
    });
    bridge.add_extra_operation("test:echo", [this](const json::JsonObject& args, PageId, std::unique_ptr<app::Responder> r) {
        const auto* seqs = args.find("seqs");
        const auto* list = seqs ? seqs->get_if<json::JsonArray>() : nullptr;
        // Echoes count towards the newest run, so a page should finish one run before it starts
        // another.
        if (!runs_.empty() && list) runs_.back()->echoed(*list, report_file_);
        r->resolve("null");
    });
    bridge.add_extra_operation("test:emit", [this, &events](const json::JsonObject& args, PageId,
                                                            std::unique_ptr<app::Responder> r) {
        const auto* topic = string_arg(args, "topic");
        if (!topic) return r->reject(js_string_literal("test:emit needs a topic"));
        emitters_.emplace_back(emit_ticks, std::ref(events), *topic, unsigned_arg(args, "count"),
                               unsigned_arg(args, "rate"), std::move(r));
    });
}

}  // namespace vozira_kelvo::shell
