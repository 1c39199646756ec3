#pragma once
// Writes JSON text straight into one growing buffer: compact by default, or indented
// for files people read. Floats use the float form; a float that is not finite is null.

#include <cstdint>
#include <string>
#include <string_view>

namespace vozira_shared::json {

class JsonValue;

class TextWriter {
public:
    // indent 0 writes compact text; otherwise each member and element goes on its own
    // line, indented by that many spaces per level, with ": " after keys.
    explicit TextWriter(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

    void null();
    void boolean(bool b);
    void unsigned_integer(std::uint64_t u);
    void signed_integer(std::int64_t i);
    void floating(double d);
    void string(std::string_view s);
    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();
    void value(const JsonValue& v);

private:
    void element();
    void new_line();

    std::string& out_;
    int indent_;
    int depth_ = 0;
    bool first_ = true;
    bool after_key_ = false;
};

// Appends s as a JSON string: \" \\ \b \t \n \f \r, other bytes below 32 as \u00xx,
// everything else (including "/" and non-ASCII UTF-8) unchanged.
void append_json_string(std::string& out, std::string_view s);

}  // namespace vozira_shared::json
