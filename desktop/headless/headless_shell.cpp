#include "desktop/headless/headless_shell.hpp"

#include <array>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "desktop/api/command_dispatch.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::shell {
// A call's arguments, parsed as the page bridge parses a page call: a key given twice is
// remembered, so the command's reader refuses it.
struct CallArgs {
    vozira_shared::json::JsonValue value;
};
}  // namespace vozira_kelvo::shell

template <>
struct vozira_shared::json::Codec<vozira_kelvo::shell::CallArgs> {
    static void read(TextReader& r, vozira_kelvo::shell::CallArgs& out) {
        out.value = parse_value(r, RepeatedKeys::remembered);
    }
    static void read(const JsonValue& v, vozira_kelvo::shell::CallArgs& out) { out.value = v; }
};

namespace vozira_kelvo::shell {

namespace json = vozira_shared::json;

namespace {

std::string json_string(std::string_view text) {
    std::string out;
    json::TextWriter(out).string(text);
    return out;
}

std::string invalid_line(std::string_view reason) {
    return "{\"reject\":" + json_string("invalid call line: " + std::string(reason)) + "}";
}

enum class LineRead { line, too_long, end };

// Reads the next line of `in` into `line`, without its line end. A line longer than
// `limit` bytes is read past to its end and only reported, so that memory stays bounded.
LineRead read_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        in.get(chunk.data(), chunk.size(), '\n');
        const auto got = static_cast<std::size_t>(in.gcount());
        if (line.size() + got > limit) {
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            line.clear();
            return LineRead::too_long;
        }
        line.append(chunk.data(), got);
        if (in.eof()) return line.empty() ? LineRead::end : LineRead::line;
        in.clear();  // get() fails when the line end comes first
        if (in.peek() == '\n') {
            in.ignore();
            return LineRead::line;
        }
    }
}

struct CallLine {
    std::string cmd;
    CallArgs args;
    std::string window;

    static constexpr std::string_view wire_name = "CallLine";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        return std::tuple{member("cmd", &CallLine::cmd, Read::required),
                          member("args", &CallLine::args, Read::defaulted),
                          member("window", &CallLine::window, Read::defaulted)};
    }
};

// The invocation's arguments from the line's "args", or nothing when they are neither an
// object, null nor an array of bytes.
std::optional<decltype(app::Invocation::args)> page_args(json::JsonValue args) {
    if (args.is_null()) return std::monostate{};
    if (auto* object = args.get_if<json::JsonObject>()) return std::move(*object);
    auto* array = args.get_if<json::JsonArray>();
    if (!array) return std::nullopt;
    app::RawBytes raw;
    for (const auto& element : *array) {
        auto* byte = element.get_if<std::uint64_t>();
        if (!byte || *byte > 255) return std::nullopt;
        raw.bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return raw;
}

}  // namespace

// Answers one call with one line; a call released unanswered is rejected, so that every
// call line gets exactly one answer line.
class LineResponder final : public app::Responder {
public:
    LineResponder(HeadlessShell& shell, std::string command) : shell_(shell), command_(std::move(command)) {}
    ~LineResponder() override {
        if (!settled_) reject(json_string("Command " + command_ + " was released without an answer"));
        shell_.answered();
    }

    void resolve(std::string body_json) override { settle("{\"resolve\":" + body_json + "}"); }
    void reject(std::string value_json) override { settle("{\"reject\":" + value_json + "}"); }

private:
    void settle(std::string line) {
        if (settled_) return;
        settled_ = true;
        shell_.write_line(std::move(line));
    }

    HeadlessShell& shell_;
    std::string command_;
    bool settled_ = false;
};

void HeadlessShell::emit(std::string_view topic, const app::EventPayload& payload) {
    std::string line = "{\"event\":" + json_string(topic) + ",\"payload\":";
    payload.write(line, vozira_shared::utils::now_millis());
    write_line(std::move(line) + "}");
}

void HeadlessShell::call(std::string_view line, const app::CommandHandler& handler) {
    if (vozira_shared::utils::trim_white_space(line).empty()) return;
    auto parsed = json::read_text<CallLine>(line);
    if (!parsed) return write_line(invalid_line(parsed.error().full_text()));
    auto args = page_args(std::move(parsed->args.value));
    if (!args) return write_line(invalid_line("args must be an object, null or an array of bytes"));
    {
        std::lock_guard lock(pending_mutex_);
        ++pending_;
    }
    app::Invocation invocation{parsed->cmd, std::move(*args), std::move(parsed->window),
                                 std::make_unique<LineResponder>(*this, parsed->cmd)};
    if (!handler(invocation))
        invocation.responder->reject(api::reject_with_text(api::dispatch_failure::unknown_command(parsed->cmd)).json);
}

void HeadlessShell::serve(std::istream& in, const app::CommandHandler& handler, std::size_t max_line_bytes) {
    std::string line;
    for (LineRead read; (read = read_line(in, line, max_line_bytes)) != LineRead::end;) {
        if (read == LineRead::line) call(line, handler);
        else write_line(invalid_line("longer than " + std::to_string(max_line_bytes) + " bytes"));
        // A script's next line may depend on what the last one did (a read after a write):
        // each call is answered before the next is handed over.
        wait_for_answers();
    }
}

void HeadlessShell::wait_for_answers() {
    std::unique_lock lock(pending_mutex_);
    all_answered_.wait(lock, [this] { return pending_ == 0; });
}

void HeadlessShell::write_line(std::string line) {
    line += '\n';
    std::lock_guard lock(write_mutex_);
    out_ << line << std::flush;
}

void HeadlessShell::answered() {
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) all_answered_.notify_all();
}

}  // namespace vozira_kelvo::shell
