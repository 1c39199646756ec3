/*
 * Reads a pushed message in one forward pass. Members used for routing and judging are copied into
 * the frame, while "result" and "data" are kept as slices of the input, so the caller's text must
 * outlive the frame. The reader throws on bad JSON, and read_zelk_frame turns that into a returned
 * error.
 */
#include "workers/ostrel/adapters/zelk/ws_frame.hpp"

#include "shared/json/text_reader.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;

// The JSON text of the value at the reader's cursor, which is passed.
std::string_view value_text(json::TextReader& r) {
    // Moves past white space first, so the slice starts at the value itself.
    r.peek();
    const char* start = r.cursor();
    r.skip_value();
    return std::string_view(start, static_cast<std::size_t>(r.cursor() - start));
}

// A value that is not a string is passed over and the default, such as "unknown", stays.
void read_text_member(json::TextReader& r, std::string& out) {
    if (r.peek() == '"') out.assign(r.string());
    else r.skip_value();
}

std::int64_t response_code(json::TextReader& r) {
    int c = r.peek();
    // A quoted "0" ends here as -1, so it cannot pass for the numeric code 0.
    if (c != '-' && (c < '0' || c > '9')) {
        r.skip_value();
        return -1;
    }
    json::Number n = r.number();
    if (n.kind == json::Number::Kind::signed_integer) return n.i;
    // 9223372036854775807 still fits; one more does not, and falls through to -1, as does a number
    // with a fraction.
    if (n.kind == json::Number::Kind::unsigned_integer && n.u <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(n.u);
    return -1;
}

void read_members(json::TextReader& r, ZelkFrame& frame) {
    r.enter();
    r.advance();
    // A repeated key is read again and the last one wins. If the repeat has the wrong type, an
    // earlier text stays, but response_code goes back to -1.
    for (bool first = true; r.next_key(first); first = false) {
        std::string_view key = r.string();
        // The key's view ends with the next string read: compare it before.
        enum class Member { type, code, error_code, error_message, action_message, result, data, other } member =
            key == "type"             ? Member::type
            : key == "response_code"  ? Member::code
            : key == "error_code"     ? Member::error_code
            : key == "error_message"  ? Member::error_message
            : key == "action_message" ? Member::action_message
            : key == "result"         ? Member::result
            : key == "data"           ? Member::data
                                      : Member::other;
        r.colon();
        switch (member) {
            case Member::type: read_text_member(r, frame.type); break;
            case Member::code: frame.response_code = response_code(r); break;
            case Member::error_code: read_text_member(r, frame.error_code); break;
            case Member::error_message: read_text_member(r, frame.error_message); break;
            case Member::action_message: read_text_member(r, frame.action_message); break;
            case Member::result: frame.result = value_text(r); break;
            case Member::data: frame.data = value_text(r); break;
            case Member::other: r.skip_value(); break;
        }
    }
    r.advance();
    r.leave();
}

}  // namespace

Result<ZelkFrame, json::ReadError> read_zelk_frame(std::string_view text) {
    ZelkFrame frame;
    frame.text = text;
    try {
        json::TextReader r(text, json::SkippedNesting::counted);
        // A message such as [1,2] is still read to its end, so broken JSON is found there too, and
        // gives a frame of defaults.
        if (r.peek() == '{') read_members(r, frame);
        else r.skip_value(true);
        r.finish();
    } catch (json::ReadFailure& f) {
        return std::move(f.error);
    }
    return frame;
}

}  // namespace ostrel::adapters::zelk
