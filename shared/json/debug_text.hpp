#pragma once
// Debug texts for log lines: a record prints as its type name and each member's name
// and value in declaration order ("Name { a: 1, b: Some(\"x\") }"), lists as "[..]",
// maps as "{..}", enumeration values as their CamelCase names.

#include <cstdint>
#include <string>
#include <string_view>

namespace vozira_shared::json {

// Appends s between double quotes with \" \\ \t \r \n \0 escaped and other control
// characters as \u{hex}.
void append_debug_string(std::string& out, std::string_view s);

// Appends s unquoted with only its control characters escaped as above, so that outside
// text cannot break a line or drive a terminal.
void append_control_escaped(std::string& out, std::string_view s);

class DebugWriter {
public:
    explicit DebugWriter(std::string& out) : out_(out) {}

    void begin_record(std::string_view name);
    void field(std::string_view name);
    void end_record();
    void begin_list();
    void end_list();
    void begin_map();
    void map_key(std::string_view key);
    void end_map();
    void begin_wrapped(std::string_view name);  // Some(..), Add(..)
    void end_wrapped();

    void word(std::string_view w);  // None, true, CamelCase names, masks
    void string(std::string_view s);
    void unsigned_integer(std::uint64_t u);
    void signed_integer(std::int64_t i);
    void floating(double d);
    void floating(float f);

private:
    void element();

    std::string& out_;
    bool first_ = true;
    bool after_label_ = false;
};

}  // namespace vozira_shared::json
