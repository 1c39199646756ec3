#include "workers/ostrel/adapters/zelk/response.hpp"

#include <limits>
#include <vector>

namespace ostrel::adapters::zelk {

namespace json = vozira_shared::json;

Result<ZelkDocument, json::ReadError> ZelkDocument::parse(std::string text, ResultCheck check) {
    ZelkDocument document;
    document.text_ = std::move(text);
    bool defer_result = check == ResultCheck::with_its_record;
    const std::string& t = document.text_;
    // Skipped values count against the nesting limit: what a JSON value cannot hold is no document.
    json::TextReader r(t, json::SkippedNesting::counted);
    try {
        if (r.peek() == '{') {
            r.enter();
            r.advance();
            for (bool first = true; r.next_key(first); first = false) {
                std::size_t index = envelope_keys.size();
                std::string_view key = r.string();
                for (std::size_t i = 0; i < envelope_keys.size(); ++i)
                    if (envelope_keys[i] == key) index = i;
                r.colon();
                r.peek();
                std::size_t begin = static_cast<std::size_t>(r.cursor() - t.data());
                if (index == result_index && defer_result) {
                    // A repeated result: the one before is checked now, as it will not be read.
                    if (document.result_unchecked_ && document.result_syntax_error())
                        return parse(std::move(document.text_)).error();
                    r.skip_value_unchecked();
                    document.result_unchecked_ = true;
                } else {
                    r.skip_value(true);
                }
                if (index < envelope_keys.size())
                    document.members_[index] = Span{begin, static_cast<std::size_t>(r.cursor() - t.data())};
            }
            r.advance();
            r.leave();
        } else {
            r.skip_value(true);
        }
        r.finish();
    } catch (json::ReadFailure& f) {
        // The unchecked result may hold an earlier failure than the one met after it.
        if (defer_result) return parse(std::move(document.text_)).error();
        return std::move(f.error);
    }
    return document;
}

json::TextReader ZelkDocument::reader_of(std::string_view part) const {
    if (!result_unchecked_) return json::TextReader(text_).held(part.data(), part.data() + part.size());
    json::TextReader whole(text_, json::SkippedNesting::counted);
    whole.enter();  // the document's own object, as parse counted it
    return whole.held(part.data(), part.data() + part.size());
}

std::optional<json::ReadError> ZelkDocument::result_syntax_error() const {
    if (!result_unchecked_) return std::nullopt;
    // Read on to the end of the text, as parse would: a value cut short by the structural
    // delimiting ("nul}") fails where parse fails.
    auto span = member_text("result");
    auto r = reader_of(std::string_view(span->data(), text_.data() + text_.size() - span->data()));
    try {
        r.skip_value(true);
    } catch (json::ReadFailure& f) {
        return std::move(f.error);
    }
    // The delimiting counted only brackets: a value that ends inside its span ("7{...}",
    // "truex") is followed by what no document may hold there, and the whole text's
    // strict read names that failure.
    if (r.cursor() != span->data() + span->size()) {
        auto strict = parse(text_);
        if (!strict) return std::move(strict).error();
    }
    return std::nullopt;
}

Result<std::monostate, json::ReadError> ZelkDocument::check_result() {
    if (auto error = result_syntax_error()) return *std::move(error);
    result_unchecked_ = false;
    return std::monostate{};
}

std::optional<std::string_view> ZelkDocument::member_text(std::string_view key) const {
    for (std::size_t i = 0; i < envelope_keys.size(); ++i) {
        if (envelope_keys[i] != key) continue;
        if (!members_[i]) return std::nullopt;
        return std::string_view(text_).substr(members_[i]->begin, members_[i]->end - members_[i]->begin);
    }
    return std::nullopt;
}

JsonValue ZelkDocument::value() const {
    json::TextReader r(text_);
    return json::parse_value(r);  // well-formed: checked when the document was parsed
}

JsonValue ZelkDocument::member_value(std::string_view key) const {
    auto span = member_text(key);
    if (!span) return JsonValue();
    auto r = json::TextReader(text_).held(span->data(), span->data() + span->size());
    return json::parse_value(r);  // well-formed: checked when the document was parsed
}

std::optional<std::string_view> ZelkDocument::object_member_text(std::string_view object, std::string_view key) const {
    if (!object.starts_with('{')) return std::nullopt;
    auto r = json::TextReader(text_).held(object.data(), object.data() + object.size());
    std::optional<std::string_view> found;
    r.peek();
    r.advance();
    for (bool first = true; r.next_key(first); first = false) {
        bool wanted = r.string() == key;
        r.colon();
        r.peek();
        const char* begin = r.cursor();
        r.skip_value();  // well-formed: checked when the document was parsed
        if (wanted) found = std::string_view(begin, static_cast<std::size_t>(r.cursor() - begin));
    }
    return found;
}

bool ZelkDocument::result_is_null() const {
    auto span = member_text("result");
    return !span || *span == "null";
}

namespace {

std::optional<std::int64_t> integer_of(std::string_view text) {
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return std::nullopt;
    json::TextReader r(text);
    try {
        auto n = r.number();
        switch (n.kind) {
            case json::Number::Kind::unsigned_integer:
                if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return static_cast<std::int64_t>(n.u);
                return std::nullopt;
            case json::Number::Kind::signed_integer: return n.i;
            case json::Number::Kind::floating: return std::nullopt;
        }
    } catch (json::ReadFailure&) {
    }
    return std::nullopt;
}

void read_text_member(const ZelkDocument& document, std::string_view key, std::string& out) {
    auto span = document.member_text(key);
    if (!span || !span->starts_with('"')) return;
    json::TextReader r(*span);
    try {
        out.assign(r.string());
    } catch (json::ReadFailure&) {
    }
}

std::string detail_text(const ZelkResponseParts& parts) {
    return "code=" + parts.error_code + " message=" + parts.error_message + " action=" + parts.action_message;
}

ZelkResponse accepted(const ZelkDocument& document) {
    return ZelkResponse{document.member_value("result"), document.member_value("message")};
}

std::int64_t response_code_of(const ZelkDocument& document) {
    auto code = document.member_text("response_code");
    return code ? integer_of(*code).value_or(-1) : -1;
}

}  // namespace

ZelkResponseParts parse_zelk_response_parts(const ZelkDocument& document) {
    ZelkResponseParts parts;
    parts.response_code = response_code_of(document);
    read_text_member(document, "error_message", parts.error_message);
    read_text_member(document, "error_code", parts.error_code);
    read_text_member(document, "action_message", parts.action_message);
    return parts;
}

Result<std::monostate, ApiError> check_zelk_response_code(const ZelkDocument& document, ErrorCode code) {
    // Every pushed tick passes here: an accepted one is known by its code alone, before any text is copied.
    if (response_code_of(document) == 0) return std::monostate{};
    auto parts = parse_zelk_response_parts(document);
    auto error = ApiError::from_code(code)
                     .with_var("error_code", parts.error_code)
                     .with_var("error_message", parts.error_message)
                     .with_var("action_message", parts.action_message)
                     .with_var("detail", detail_text(parts));
    if (code.text() == "ZELK0001" && parts.error_code == "USER0000" && parts.error_message == "WEB_USER_LOGIN_FAILED")
        error = std::move(error).with_key("ZELK0001.userLoginFailed").without_action();
    return error;
}

Result<ZelkResponse, ApiError> handle_zelk_response_code(const ZelkDocument& document, ErrorCode code) {
    auto checked = check_zelk_response_code(document, code);
    if (!checked) return std::move(checked).error();
    return accepted(document);
}

Result<ZelkResponse, ApiError> handle_zelk_ws_response_code(const ZelkDocument& document) {
    auto parts = parse_zelk_response_parts(document);
    if (parts.response_code == 0) return accepted(document);
    if (parts.error_code == "unknown")
        return ApiError::from_code("ZELK0002")
            .with_var("error_code", parts.error_code)
            .with_var("error_message", parts.error_message)
            .with_var("action_message", parts.action_message)
            .with_var("detail", detail_text(parts));
    return ApiError::from_code(ErrorCode::unchecked(parts.error_code))
        .with_msg(parts.error_message)
        .with_var("action_message", parts.action_message)
        .with_var("wrapped_error_code", "ZELK0002")
        .with_var("detail", "wrapped_code=ZELK0002 " + detail_text(parts));
}

namespace {

// One container on the way from the result to a byte of its text.
struct PathFrame {
    bool array = false;
    std::size_t index = 0;  // arrays: the element being read
    std::string_view key;   // objects: the member being read, while key_active
    bool key_active = false;
};

// The containers open just before `stop`, a byte offset into `text` (well-formed JSON).
std::vector<PathFrame> frames_before(std::string_view text, std::size_t stop) {
    std::vector<PathFrame> frames;
    for (std::size_t i = 0; i < stop && i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (!frames.empty() && !frames.back().array && !frames.back().key_active)
                frames.back().key = text.substr(i + 1, end - i - 1);
            i = end;
            continue;
        }
        switch (c) {
            case '{': frames.push_back(PathFrame{}); break;
            case '[': frames.push_back(PathFrame{true, 0, {}, false}); break;
            case '}':
            case ']': frames.pop_back(); break;
            case ':': frames.back().key_active = true; break;
            case ',':
                if (frames.back().array) ++frames.back().index;
                else frames.back().key_active = false;
                break;
            default: break;
        }
    }
    return frames;
}

// The byte offset of a reader position (line from 1, column counting bytes before it).
std::size_t offset_of(std::string_view text, json::Position position) {
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < position.line; ++line) line_start = text.find('\n', line_start) + 1;
    return line_start + position.column;
}

}  // namespace

std::string decode_path_of(const ZelkDocument& document, const json::ReadError& failure) {
    auto result = document.member_text("result");
    if (!result || !failure.position) return ".";
    std::size_t begin = static_cast<std::size_t>(result->data() - document.text().data());
    std::size_t at = offset_of(document.text(), *failure.position);
    auto frames = frames_before(*result, at > begin ? at - begin : 0);
    // A missing member or a positional record of the wrong length is the failure of the
    // container itself, not of the member or element where the reader stood.
    bool of_container = failure.message.starts_with("missing field") || failure.message.starts_with("invalid length");
    if (of_container && !frames.empty()) frames.pop_back();
    std::string path;
    for (const auto& frame : frames) {
        if (frame.array) {
            path += "[" + std::to_string(frame.index) + "]";
        } else if (frame.key_active) {
            if (!path.empty()) path += ".";
            path += frame.key;
        }
    }
    return path.empty() ? "." : path;
}

ApiError typed_decode_error(const ZelkDocument& document, ErrorCode code, std::string_view record,
                            const json::ReadError& failure) {
    std::string path = normalize_decode_path(decode_path_of(document, failure));
    return ApiError::from_code(code)
        .with_msg("failed to decode ZELK response payload for " + std::string(record) + " at " + path + ": " +
                  failure.message)
        .with_key("ZELK.decodePayloadFailed")
        .with_var("dto", std::string(record))
        .with_var("field", path);
}

std::string normalize_decode_path(std::string_view path) {
    if (path.empty() || path == ".") return "<root>";
    return std::string(path);
}

}  // namespace ostrel::adapters::zelk
