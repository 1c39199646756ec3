#pragma once
// ASCII-only case folding: locale functions would fold non-ASCII letters too.

#include <algorithm>
#include <string>
#include <string_view>

namespace vozira_shared::utils {

constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` with a-z upper-cased; every other byte unchanged.
inline std::string to_ascii_upper(std::string_view text) {
    std::string upper(text);
    for (auto& c : upper) c = to_ascii_upper(c);
    return upper;
}

// Whether `text` equals `lower` (given in lower case) apart from the case of ASCII letters.
constexpr bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) { return to_ascii_lower(a) == b; });
}

}  // namespace vozira_shared::utils
