#pragma once
// Writes JSON text straight into one growing buffer: compact by default, or indented
// for files people read. Floats use the float form; a float that is not finite is null.
// The writer grows the string ahead of what it writes and trims it when it is done, so
// the string holds exactly the text once the writer is gone.

#include <cstdint>
#include <string>
#include <string_view>

namespace vozira_shared::json {

class JsonValue;

// A record key written once as a JSON string with its colon, in a buffer long enough to
// be copied whole: a fixed-size copy is a couple of moves where a copy of the exact
// length is a library call.
struct QuotedKey {
    static constexpr std::size_t capacity = 64;
    char bytes[capacity]{};
    std::uint8_t size = 0;
};

class TextWriter {
public:
    // indent 0 writes compact text; otherwise each member and element goes on its own
    // line, indented by that many spaces per level, with ": " after keys.
    explicit TextWriter(std::string& out, int indent = 0) : out_(out), length_(out.size()), indent_(indent) {}
    ~TextWriter() { out_.resize(length_); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void null();
    void boolean(bool b);
    void unsigned_integer(std::uint64_t u);
    void signed_integer(std::int64_t i);
    void floating(double d);
    void floating(float f);  // its own shortest digits
    void string(std::string_view s);
    void begin_object();
    void key(std::string_view k);
    void quoted_key(const QuotedKey& key);
    void end_object();
    void begin_array();
    void end_array();
    void value(const JsonValue& v);

private:
    // Room for n more bytes at the end of the text.
    char* room(std::size_t n) {
        if (out_.size() - length_ < n) grow(n);
        return out_.data() + length_;
    }
    void grow(std::size_t n);
    void put(char c) {
        *room(1) = c;
        ++length_;
    }
    void put(std::string_view s);
    void put_escaped(std::string_view s);
    template <class Float>
    void any_floating(Float f);
    void element();
    void new_line();

    std::string& out_;
    std::size_t length_;  // of the text; the string beyond it is room to write into
    int indent_;
    int depth_ = 0;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace vozira_shared::json
