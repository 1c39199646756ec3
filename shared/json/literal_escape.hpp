#pragma once
// Text escaped as the inside of a string literal that both JavaScript and JSON read: the
// quote, the backslash and the control characters escaped (\" \\ \u00xx), and the two line
// separators U+2028 and U+2029 (\u2028 \u2029), which JavaScript would take as the end of
// a line. Every other byte stays as it is, malformed UTF-8 included. Data that the shell
// passes to a page travels in such literals, so that nothing in it can run as code there.

#include <cstddef>
#include <string>
#include <string_view>

namespace vozira_shared::json {

std::size_t escaped_length(std::string_view text);
// Writes `text` escaped into room of escaped_length(text) bytes; returns the end.
char* write_escaped(char* at, std::string_view text);
void append_escaped(std::string& out, std::string_view text);

}  // namespace vozira_shared::json
