/*
 * Builds debug texts by appending to one string, with two flags in place of a stack of open
 * groups. One flag says that nothing has been written yet in the current group, the other that a
 * label is waiting for its value. Values and opening brackets go through element(), which turns
 * those flags into a comma or nothing. Callers must close what they open and follow each field
 * name or map key with one value.
 */
#include "shared/json/debug_text.hpp"

#include <charconv>

#include "shared/json/float_form.hpp"

namespace vozira_shared::json {

namespace {

void append_unicode_escape(std::string& out, unsigned code_point) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned digit = (code_point >> shift) & 0xF;
        if (digit || started || shift == 0) {
            out += hex[digit];
            started = true;
        }
    }
    out += '}';
}

// Control characters (C0, DEL and C1) are always escaped; quotes and backslashes only
// where the text is quoted.
void append_escaped(std::string& out, std::string_view s, bool quoted) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += quoted ? "\\\"" : "\""; break;
            case '\\': out += quoted ? "\\\\" : "\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    append_unicode_escape(out, c);
                } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                    append_unicode_escape(out, static_cast<unsigned char>(s[++i]));  // C1 control characters
                } else {
                    // Other bytes from 0x80 up are copied one by one, which leaves longer UTF-8
                    // sequences intact.
                    out += static_cast<char>(c);
                }
        }
    }
}

}  // namespace

void append_debug_string(std::string& out, std::string_view s) {
    out += '"';
    append_escaped(out, s, true);
    out += '"';
}

// With backslashes left alone, a newline and a literal backslash followed by n come out the same,
// so this form cannot be turned back into the original text.
void append_control_escaped(std::string& out, std::string_view s) { append_escaped(out, s, false); }

void DebugWriter::element() {
    // A value right after its label takes no comma, since the label has already placed one if
    // needed.
    if (after_label_) {
        after_label_ = false;
    } else if (!first_) {
        out_ += ", ";
    }
    first_ = false;
}

void DebugWriter::begin_record(std::string_view name) {
    element();
    out_ += name;
    out_ += " {";
    first_ = true;
}

void DebugWriter::field(std::string_view name) {
    // Does not use element(), because the first field needs a space after the brace: "P { a: 1, b:
    // 2 }".
    out_ += first_ ? " " : ", ";
    out_ += name;
    out_ += ": ";
    first_ = false;
    after_label_ = true;
}

void DebugWriter::end_record() {
    // The flag is still set if no field was written, which gives "P {}" without inner spaces.
    out_ += first_ ? "}" : " }";
    first_ = false;
}

void DebugWriter::begin_list() {
    element();
    out_ += '[';
    first_ = true;
}

void DebugWriter::end_list() {
    out_ += ']';
    // The closed list is itself an element of the group around it, so a following value needs a
    // comma, as in "[[], 1]".
    first_ = false;
}

void DebugWriter::begin_map() {
    element();
    out_ += '{';
    first_ = true;
}

void DebugWriter::map_key(std::string_view key) {
    // The comma between entries is placed before the key; the label flag then keeps the value from
    // adding another.
    element();
    append_debug_string(out_, key);
    out_ += ": ";
    after_label_ = true;
}

void DebugWriter::end_map() {
    out_ += '}';
    first_ = false;
}

void DebugWriter::begin_wrapped(std::string_view name) {
    element();
    out_ += name;
    out_ += '(';
    first_ = true;
}

void DebugWriter::end_wrapped() {
    out_ += ')';
    first_ = false;
}

void DebugWriter::word(std::string_view w) {
    element();
    out_ += w;
}

void DebugWriter::string(std::string_view s) {
    element();
    append_debug_string(out_, s);
}

void DebugWriter::unsigned_integer(std::uint64_t u) {
    element();
    out_ += std::to_string(u);
}

void DebugWriter::signed_integer(std::int64_t i) {
    element();
    out_ += std::to_string(i);
}

void DebugWriter::floating(double d) {
    element();
    append_float_form(out_, d);
}

// A separate overload hands the float over unwidened, so its digits need not be those of a double.
void DebugWriter::floating(float f) {
    element();
    append_float_form(out_, f);
}

}  // namespace vozira_shared::json
