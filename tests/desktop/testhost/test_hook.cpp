#include "tests/desktop/testhost/test_hook.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop/shell/page_scripts.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::shell {

namespace json = vozira_shared::json;

namespace {

std::optional<std::filesystem::path> path_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

void append_line(const std::filesystem::path& path, std::string_view line) {
    std::ofstream file(path, std::ios::app);
    file << line << '\n';
}

const std::string* string_arg(const json::JsonObject& args, std::string_view key) {
    const auto* value = args.find(key);
    return value ? value->get_if<std::string>() : nullptr;
}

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
    const auto emitted = now_us();
    return R"({"kind":"trade-md-price-update","mdp":{"symbol":"ESZ6","bid_price":5012.25,"ask_price":5012.5,)"
           R"("bid_qty":12,"ask_qty":7,"last_price":5012.25,"last_qty":1,"volume":123456,"latency":{"backend_emitted_ms":)" +
           std::to_string(emitted / 1000) + "}},\"seq\":" + std::to_string(seq) +
           ",\"emitted_us\":" + std::to_string(emitted) + "}";
}

void emit_ticks(app::PageEvents& events, std::string topic, std::uint64_t count, std::uint64_t rate,
                std::unique_ptr<app::Responder> responder) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seq = 0; seq < count; ++seq) {
        if (rate > 0) {
            const auto due = start + std::chrono::microseconds(seq * 1'000'000 / rate);
            if (due - std::chrono::steady_clock::now() > std::chrono::milliseconds(1)) std::this_thread::sleep_until(due);
        }
        events.emit(topic, tick_payload(seq));
    }
    responder->resolve(std::to_string(count));
}

}  // namespace

std::unique_ptr<TestHook> TestHook::from_environment() {
    auto hook = std::make_unique<TestHook>();
    if (auto script = path_from("VOZIRA_KELVO_TEST_SCRIPT")) hook->script_ = read_file(*script);
    hook->report_file_ = path_from("VOZIRA_KELVO_TEST_REPORT");
    hook->pages_dir_ = path_from("VOZIRA_KELVO_TEST_PAGES");
    hook->opener_log_ = path_from("VOZIRA_KELVO_OPENER_LOG");
    return hook;
}

std::optional<std::function<void(std::string_view)>> TestHook::opener() const {
    if (!opener_log_) return std::nullopt;
    return [log = *opener_log_](std::string_view url) { append_line(log, url); };
}

std::optional<std::string> TestHook::page(std::string_view request_path) const {
    constexpr std::string_view prefix = "/__test/";
    if (!pages_dir_ || !request_path.starts_with(prefix)) return std::nullopt;
    const auto name = request_path.substr(prefix.size());
    const bool plain = !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
    return plain ? read_file(*pages_dir_ / std::string(name)) : std::nullopt;
}

void TestHook::extend(PageWindow::Page& page) const {
    if (script_) page.scripts.push_back(*script_);
    page.developer_tools = true;
}

app::CommandHandler TestHook::commands(app::CommandHandler program_commands) {
    return [commands = std::move(program_commands)](app::Invocation& invocation) {
        if (invocation.command != "test_echo") return commands && commands(invocation);
        const auto* args = std::get_if<json::JsonObject>(&invocation.args);
        invocation.responder->resolve("{\"result\":" + json::write_text(json::JsonValue(args ? *args : json::JsonObject{})) +
                                      "}");
        return true;
    };
}

void TestHook::install(PageBridge& bridge, app::PageEvents& events, app::WindowHost&) {
    bridge.add_extra_operation("test:report", [this](const json::JsonObject& args, PageId, std::unique_ptr<app::Responder> r) {
        const auto* line = string_arg(args, "line");
        if (report_file_ && line) append_line(*report_file_, *line);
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
