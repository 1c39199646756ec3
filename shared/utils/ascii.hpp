#pragma once
// ASCII-only case folding: locale functions would fold non-ASCII letters too.

#include <algorithm>
#include <string_view>

namespace vozira_shared::utils {

constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` equals `lower` (given in lower case) apart from the case of ASCII letters.
constexpr bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) { return to_ascii_lower(a) == b; });
}

}  // namespace vozira_shared::utils
