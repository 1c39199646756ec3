#include "workers/ostrel/adapters/zelk/response.hpp"

#include <limits>

namespace ostrel::adapters::zelk {

namespace json = vozira_shared::json;

Result<ZelkDocument, json::ReadError> ZelkDocument::parse(std::string text) {
    ZelkDocument document;
    document.text_ = std::move(text);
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
                r.skip_value(true);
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
        return std::move(f.error);
    }
    return document;
}

std::optional<std::string_view> ZelkDocument::member_text(std::string_view key) const {
    for (std::size_t i = 0; i < envelope_keys.size(); ++i) {
        if (envelope_keys[i] != key) continue;
        if (!members_[i]) return std::nullopt;
        return std::string_view(text_).substr(members_[i]->begin, members_[i]->end - members_[i]->begin);
    }
    return std::nullopt;
}

JsonValue ZelkDocument::member_value(std::string_view key) const {
    auto span = member_text(key);
    if (!span) return JsonValue();
    auto r = json::TextReader(text_).held(span->data(), span->data() + span->size());
    return json::parse_value(r);  // well-formed: checked when the document was parsed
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

}  // namespace

ZelkResponseParts parse_zelk_response_parts(const ZelkDocument& document) {
    ZelkResponseParts parts;
    if (auto code = document.member_text("response_code"))
        parts.response_code = integer_of(*code).value_or(-1);
    read_text_member(document, "error_message", parts.error_message);
    read_text_member(document, "error_code", parts.error_code);
    read_text_member(document, "action_message", parts.action_message);
    return parts;
}

Result<std::monostate, ApiError> check_zelk_response_code(const ZelkDocument& document, ErrorCode code) {
    auto parts = parse_zelk_response_parts(document);
    if (parts.response_code == 0) return std::monostate{};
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

std::string normalize_decode_path(std::string_view path) {
    if (path.empty() || path == ".") return "<root>";
    return std::string(path);
}

}  // namespace ostrel::adapters::zelk
