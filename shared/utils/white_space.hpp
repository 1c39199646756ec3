#pragma once
// Unicode White_Space over UTF-8 text: the one trimming rule for outside text (dates,
// subject segments, names). Locale functions and isspace do not know U+3000 and friends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vozira_shared::utils {

// One character decoded from UTF-8.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;  // bytes
};

// The character that starts at `at`, or nothing for a malformed or truncated sequence
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at);

// The 25 code points of Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// `text` without the white space at both ends; malformed bytes are never trimmed.
std::string_view trim_white_space(std::string_view text);

// The trimmed text, or none when nothing is left (a blank text counts as absent).
std::optional<std::string> non_blank(std::string_view text);
std::optional<std::string> non_blank(const std::optional<std::string>& text);
inline std::optional<std::string> non_blank(const std::string& text) { return non_blank(std::string_view(text)); }

}  // namespace vozira_shared::utils
