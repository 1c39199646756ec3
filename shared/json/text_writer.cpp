#include "shared/json/text_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "shared/json/utf8.hpp"
#include "shared/json/value.hpp"

namespace vozira_shared::json {

namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr auto escape_table = [] {
    struct Table {
        char code[256]{};
    } t;
    for (int c = 0; c < 0x20; ++c) t.code[c] = 'u';
    t.code['\b'] = 'b';
    t.code['\t'] = 't';
    t.code['\n'] = 'n';
    t.code['\f'] = 'f';
    t.code['\r'] = 'r';
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    return t;
}();

const char hex_digits[] = "0123456789abcdef";
const char replacement_character[3] = {'\xEF', '\xBF', '\xBD'};  // U+FFFD

// How a string's content is written: as JSON text, or as that text escaped inside a
// string literal (literal_escape.hpp).
enum class Text { json, escaped };

// The escape sequence of one byte: \x, or \u00xx. Escaped inside a literal, its backslash
// is escaped, and so is the quote or backslash it escapes.
template <Text T>
char* write_escape(char* at, unsigned char c) {
    const char code = escape_table.code[c];
    *at++ = '\\';
    if constexpr (T == Text::escaped) {
        *at++ = '\\';
        if (code == '"' || code == '\\') *at++ = '\\';
    }
    *at++ = code;
    if (code != 'u') return at;
    at[0] = '0';
    at[1] = '0';
    at[2] = hex_digits[c >> 4];
    at[3] = hex_digits[c & 0xF];
    return at + 4;
}

// A well-formed UTF-8 sequence: as it is, but for the line separators U+2028 and U+2029
// inside a literal, which JavaScript would take as the end of a line.
template <Text T>
char* write_sequence(char* at, const char* p, std::size_t length) {
    if (T == Text::escaped && length == 3 && p[0] == '\xE2' && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9')) {
        std::memcpy(at, p[2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
        return at + 6;
    }
    std::memcpy(at, p, length);
    return at + length;
}

constexpr std::uint64_t every_byte(unsigned char c) { return 0x0101010101010101ull * c; }

// The high bit of every byte of the word that cannot be copied as it is: below 32, a quote,
// a backslash, or the start of a multi-byte UTF-8 sequence to check. A borrow may also
// mark bytes above a marked one, so only the lowest mark is exact, and only the lowest is
// used.
std::uint64_t escape_marks(std::uint64_t word) {
    auto zero_bytes = [](std::uint64_t w) { return (w - every_byte(1)) & ~w; };
    std::uint64_t below_32 = (word - every_byte(0x20)) & ~word;
    return (below_32 | word | zero_bytes(word ^ every_byte('"')) | zero_bytes(word ^ every_byte('\\'))) &
           every_byte(0x80);
}

// Up to eight bytes at p in the low bytes of a word, read without going past them.
std::uint64_t load(const char* p, std::size_t n) {
    if (n == 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    if (n >= 4) {
        std::uint32_t first, last;  // overlapping when n < 8
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return first | (std::uint64_t{last} << (8 * (n - 4)));
    }
    auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

// Eight bytes at a time: each word is stored whole and the cursor moves past the bytes
// before the first that needs a look, so plain ASCII costs one check per word.
template <Text T>
char* write_content(char* at, std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p != end) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p), 8);
        std::uint64_t word = load(p, n);
        std::uint64_t marks = escape_marks(word) & (~std::uint64_t{0} >> (64 - 8 * n));
        std::memcpy(at, &word, 8);
        std::size_t plain = marks ? static_cast<std::size_t>(std::countr_zero(marks) / 8) : n;
        at += plain;
        p += plain;
        if (!marks) continue;
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            at = write_escape<T>(at, c);
            ++p;
            continue;
        }
        // Text quoting outside bytes (paths, system messages) may not be UTF-8; each
        // malformed piece becomes one U+FFFD, so that every reader takes the text.
        auto sequence = utf8_sequence(p, end);
        at = sequence.well_formed ? write_sequence<T>(at, p, sequence.length)
                                  : write_sequence<T>(at, replacement_character, sizeof replacement_character);
        p += sequence.length;
    }
    return at;
}

}  // namespace

char* write_string_content(char* at, std::string_view s) { return write_content<Text::json>(at, s); }

char* write_string(char* at, std::string_view s) {
    *at++ = '"';
    at = write_string_content(at, s);
    *at++ = '"';
    return at;
}

char* write_escaped_string(char* at, std::string_view s) {
    at = write_literal(at, "\\\"");
    at = write_content<Text::escaped>(at, s);
    return write_literal(at, "\\\"");
}

template <class Float>
char* write_any_float(char* at, Float f) {
    if (!std::isfinite(f)) return write_null(at);
    return write_float_form(at, f);
}

char* write_float(char* at, double d) { return write_any_float(at, d); }
char* write_float(char* at, float f) { return write_any_float(at, f); }

void TextWriter::grow(std::size_t n) {
    // Room made within the string's capacity moves nothing: only the room asked for is
    // cleared, however long the text before it (a page's script takes event after event).
    // Beyond the capacity, doubling keeps a text written in many pieces to a few moves.
    std::size_t size = length_ + n;
    if (size > out_.capacity()) size = std::max({size, 2 * out_.size(), std::size_t{256}});
    out_.resize(size);
}

void TextWriter::key(std::string_view k) {
    string(k);
    *room(1) = ':';
    ++length_;
    comma_due_ = false;
}

void TextWriter::long_string(std::string_view s) {
    constexpr std::size_t piece = piecewise_above / 6 - 16;
    // Room for the text as it is if nothing in it needs escaping, and for one piece at its end.
    out_.reserve(length_ + 2 + s.size() + string_room(piece));
    char* at = begin_value(1);
    *at++ = '"';
    end_value(at);
    while (!s.empty()) {
        // A piece never ends inside a UTF-8 sequence: it stops before the last lead byte
        // of its final four, whose sequence then goes whole into the next piece.
        std::size_t n = s.size();
        if (n > piece) {
            n = piece;
            for (std::size_t back = 1; back <= 3; ++back)
                if ((static_cast<unsigned char>(s[piece - back]) & 0xC0) != 0x80) {
                    if (static_cast<unsigned char>(s[piece - back]) >= 0xC0) n = piece - back;
                    break;
                }
        }
        end_value(write_string_content(room(string_room(n)), s.substr(0, n)));
        s.remove_prefix(n);
    }
    *room(1) = '"';
    ++length_;
}

void TextWriter::value(const JsonValue& v) {
    std::visit(
        [this](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::nullptr_t>) {
                null();
            } else if constexpr (std::is_same_v<X, bool>) {
                boolean(x);
            } else if constexpr (std::is_same_v<X, std::uint64_t>) {
                unsigned_integer(x);
            } else if constexpr (std::is_same_v<X, std::int64_t>) {
                signed_integer(x);
            } else if constexpr (std::is_same_v<X, double>) {
                floating(x);
            } else if constexpr (std::is_same_v<X, std::string>) {
                string(x);
            } else if constexpr (std::is_same_v<X, JsonArray>) {
                begin_array();
                for (const auto& e : x) value(e);
                end_array();
            } else {
                begin_object();
                for (const auto& m : x) {
                    key(m.key);
                    value(m.value);
                }
                end_object();
            }
        },
        v.storage());
}

namespace {

struct ThreadScratch {
    std::string text;
    bool taken = false;
};

thread_local ThreadScratch thread_scratch;

}  // namespace

ScratchText::ScratchText() : text_(thread_scratch.taken ? &own_ : &thread_scratch.text) {
    thread_scratch.taken = true;
    text_->clear();
}

ScratchText::~ScratchText() {
    if (text_ == &own_) return;
    thread_scratch.taken = false;
    if (text_->capacity() > kept_scratch) std::string().swap(*text_);
}

namespace {

// Where the string that opens at `open` ends: after its closing quote (one escaped by an odd
// number of backslashes does not close it), else at the end of the text.
const char* string_end(const char* open, const char* end) {
    const char* at = open + 1;
    while (const void* found = std::memchr(at, '"', static_cast<std::size_t>(end - at))) {
        const char* quote = static_cast<const char*>(found);
        const char* escapes = quote;
        while (escapes > open + 1 && escapes[-1] == '\\') --escapes;
        at = quote + 1;
        if ((quote - escapes) % 2 == 0) return at;
    }
    return end;
}

constexpr auto layout_marks = [] {
    struct Table {
        bool mark[256]{};
    } t;
    for (unsigned char c : std::string_view("\"{}[],:")) t.mark[c] = true;
    return t;
}();

// Lays compact text out for people into `out`: a Counter (the length) or a Cursor (the text).
// Everything between brackets, commas and colons (strings whole) is copied as one run.
template <class Out>
void lay_out(std::string_view compact, std::size_t indent, Out& out) {
    const char* at = compact.data();
    const char* const end = at + compact.size();
    const char* run = at;
    std::size_t depth = 0;
    while (at < end) {
        const char c = *at;
        if (!layout_marks.mark[static_cast<unsigned char>(c)]) {
            ++at;
            continue;
        }
        if (c == '"') {
            at = string_end(at, end);
            continue;
        }
        out.copy(run, at);
        ++at;
        switch (c) {
            case '{':
            case '[':
                out.put(c);
                if (at < end && (*at == '}' || *at == ']')) {
                    out.put(*at++);  // "{}" and "[]" stay
                } else {
                    out.new_line(++depth * indent);
                }
                break;
            case '}':
            case ']':
                depth -= depth > 0;
                out.new_line(depth * indent);
                out.put(c);
                break;
            case ',':
                out.put(c);
                out.new_line(depth * indent);
                break;
            default:  // ':'
                out.put(c);
                out.put(' ');
        }
        run = at;
    }
    out.copy(run, end);
}

struct Counter {
    std::size_t length = 0;
    void copy(const char* from, const char* to) { length += static_cast<std::size_t>(to - from); }
    void put(char) { ++length; }
    void new_line(std::size_t spaces) { length += 1 + spaces; }
};

struct Cursor {
    char* at;
    void copy(const char* from, const char* to) {
        std::memcpy(at, from, static_cast<std::size_t>(to - from));
        at += to - from;
    }
    void put(char c) { *at++ = c; }
    void new_line(std::size_t spaces) {
        *at++ = '\n';
        std::memset(at, ' ', spaces);
        at += spaces;
    }
};

}  // namespace

// Two passes over the compact text: the length first, so that the text is written at a plain
// cursor into room made once.
void append_indented(std::string& out, std::string_view compact, int indent) {
    const auto step = static_cast<std::size_t>(std::max(indent, 0));
    Counter counted;
    lay_out(compact, step, counted);
    const std::size_t start = out.size();
    out.resize(start + counted.length);
    Cursor cursor{out.data() + start};
    lay_out(compact, step, cursor);
}

}  // namespace vozira_shared::json
