#pragma once
// The tokenizer of JSON text (RFC 8259, UTF-8) under the wire rules: exact failure
// texts with line and column, a nesting limit for what is read, and an iterative skip
// for what is not, so hostile nesting can neither crash nor exhaust the stack.
// Failures are thrown as ReadFailure and turned into results at the entry points.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <string_view>

#include "shared/json/read_error.hpp"
#include "shared/json/key_piece.hpp"
#include "shared/json/value.hpp"

namespace vozira_shared::json {

class JsonValue;

struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;

    std::string found() const;  // "integer `5`", "floating point `5.0`"
};

// Whether skipped values count against the nesting limit: not under a record's own rules,
// where unknown members are skipped uncounted, but like every other value when a read
// must refuse what parsing into a JSON value refuses.
enum class SkippedNesting { uncounted, counted };

class TextReader {
public:
    static constexpr int nesting_limit = 128;

    explicit TextReader(std::string_view text, SkippedNesting skipped = SkippedNesting::uncounted)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
          count_skipped_(skipped == SkippedNesting::counted) {}

    // A reader over a held span of this text (a buffered payload): positions stay those
    // of the whole text, the nesting count goes on from here, and the readers that care
    // switch to the buffered-content rules.
    TextReader held(const char* from, const char* to) const;
    bool buffered() const noexcept { return buffered_; }
    const char* cursor() const noexcept { return p_; }

    // Skips whitespace; the next byte, or -1 at the end of the text.
    int peek() noexcept {
        if (p_ < end_ && is_whitespace(*p_)) skip_whitespace();
        return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
    }
    void advance() noexcept { ++p_; }

    [[noreturn]] void fail_at_peek(std::string_view message) const;
    [[noreturn]] void fail_here(std::string message) const;
    // Fails with the invalid-type error describing the value at the cursor, or with
    // "expected value" when no value starts there.
    [[noreturn]] void fail_invalid_type(std::string_view expected);

    void enter();  // one more level of nesting
    void leave() noexcept { ++depth_left_; }

    // Each takes the value at the cursor (after peek) and consumes it.
    std::string_view string();  // at '"'; the view lives until the next string read
    Number number();            // at '-' or a digit
    void literal(std::string_view word);  // at the first letter of true, false or null
    bool null_if_present();     // consumes null and says so; otherwise consumes nothing
    bool boolean(std::string_view expected);
    double floating(std::string_view expected);
    template <class Int>
    Int integer(std::string_view expected);

    // Containers. next_element and next_key leave the cursor at the element or at the
    // key's '"' and say true, or at the closing bracket (not consumed) and say false.
    bool next_element(bool first);
    bool next_key(bool first);
    void colon();
    // At a key's '"': takes the key and its colon when the text holds exactly the bytes of
    // `key` there, as our writer puts them, and says so; otherwise takes nothing, and the
    // key is read with string() and colon().
    bool take_key(const KeyPiece& key) noexcept { return take_bytes(key.bytes + 1, key.size - 1); }
    // The same for the next member of an object: the comma before it too unless it is the
    // first, with nothing around either.
    bool take_next_key(bool first, const KeyPiece& key) noexcept {
        return first ? take_key(key) : take_bytes(key.bytes, key.size);
    }
    void end_array();  // after the last wanted element: "]" or the trailing failures
    // Closes a positional form after `taken` elements. Held content reports elements
    // beyond them with their count instead of the trailing-characters failure.
    void end_positional(std::size_t taken);

    // Skips one well-formed value of any depth. A counted skip also counts its nesting
    // against the limit (values held for a second read).
    void skip_value(bool counted = false);
    // Finds the end of the value at the cursor by its brackets and string quotes alone,
    // checking nothing else, for a value that a later read checks as it decodes it. Exact
    // for well-formed text; fails only when the text ends first.
    void skip_value_unchecked();
    // Skips the value of a member whose key the record does not know, and remembers that
    // one was met.
    void skip_unknown_member() {
        met_unknown_member_ = true;
        skip_value();
    }
    bool met_unknown_member() const noexcept { return met_unknown_member_; }

    // Only whitespace may remain.
    void finish();

    Position position_of(const char* at) const;

private:
    // The number at the cursor, or the failure for a value that is no number at all.
    Number number_of(std::string_view expected);
    // Takes the n bytes at `bytes` when the text holds exactly them at the cursor.
    bool take_bytes(const char* bytes, std::size_t n) noexcept;
    static bool is_whitespace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // Indented text puts long runs of spaces before its keys: those go a word at a time.
    void skip_whitespace() noexcept {
        constexpr std::uint64_t spaces = 0x2020202020202020;
        while (p_ < end_) {
            if (*p_ == ' ' && end_ - p_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p_, sizeof w);
                std::uint64_t others = w ^ spaces;
                if (others == 0) {
                    p_ += 8;
                    continue;
                }
                int first = std::endian::native == std::endian::little ? std::countr_zero(others) : std::countl_zero(others);
                p_ += first / 8;
                continue;
            }
            if (!is_whitespace(*p_)) return;
            ++p_;
        }
    }
    void string_slow(const char* start);
    void unicode_escape();
    unsigned hex4();
    bool short_number(Number& n);  // takes the common short forms of number()
    [[gnu::noinline]] Number long_number();  // and every other
    double underflow_or_fail(const char* start) const;

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_left_ = nesting_limit;
    bool buffered_ = false;
    bool count_skipped_ = false;
    bool met_unknown_member_ = false;
    std::string scratch_;
};

std::string found_value(const JsonValue& v);

// Parses any JSON text into a value: objects keep the last of a repeated key.
JsonValue parse_value(TextReader& r, RepeatedKeys repeated = RepeatedKeys::last_wins);

inline bool TextReader::take_bytes(const char* bytes, std::size_t n) noexcept {
    // Compared a machine word at a time: a key piece's buffer is padded with zeros well past
    // its bytes, and the text is read only where it has at least a word left.
    if (static_cast<std::size_t>(end_ - p_) < (n < 8 ? 8 : n)) return false;
    auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    std::uint64_t diff;
    if (n < 8) {
        std::uint64_t first_bytes = (std::uint64_t{1} << (8 * n)) - 1;
        if constexpr (std::endian::native == std::endian::big) first_bytes = ~(~std::uint64_t{0} >> (8 * n));
        diff = (word(p_) ^ word(bytes)) & first_bytes;
    } else {
        diff = word(p_ + n - 8) ^ word(bytes + n - 8);
        for (std::size_t at = 0; at + 8 < n; at += 8) diff |= word(p_ + at) ^ word(bytes + at);
    }
    if (diff != 0) return false;
    p_ += n;
    return true;
}

inline bool TextReader::null_if_present() {
    if (peek() != 'n') return false;
    literal("null");
    return true;
}

inline Number TextReader::number_of(std::string_view expected) {
    int c = peek();
    if (c != '-' && (c < '0' || c > '9')) {
        if (c < 0) fail_at_peek(syntax::eof_value);
        fail_invalid_type(expected);
    }
    return number();
}

inline double TextReader::floating(std::string_view expected) {
    Number n = number_of(expected);
    switch (n.kind) {
        case Number::Kind::unsigned_integer: return static_cast<double>(n.u);
        case Number::Kind::signed_integer: return static_cast<double>(n.i);
        case Number::Kind::floating: break;
    }
    return n.d;
}

template <class Int>
Int TextReader::integer(std::string_view expected) {
    Number n = number_of(expected);
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n.u);
            break;
        case Number::Kind::signed_integer:
            if constexpr (std::is_signed_v<Int>)
                if (n.i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return static_cast<Int>(n.i);
            break;
        case Number::Kind::floating: fail_here(invalid_type(n.found(), expected));
    }
    fail_here(invalid_value(n.found(), expected));
}

}  // namespace vozira_shared::json
