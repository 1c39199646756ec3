#pragma once
// Test parameters printed on one ASCII line, so that they can name ctest cases.

#include <cstdio>
#include <string>
#include <string_view>

namespace vk_test {

// The text in double quotes, bytes outside printable ASCII as \xNN.
inline std::string printable(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

}  // namespace vk_test
