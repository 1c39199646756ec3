#include "desktop/shell/page_scripts.hpp"

#include <cstdio>

#include "desktop/shell/bridge_js.hpp"

namespace vozira_kelvo::shell {

std::string js_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string bridge_script(std::string_view window_label, std::string_view window_key, bool held) {
    // The embedded file is one function expression taking the label, the key and the hold.
    return std::string(bridge_js) + "(" + js_string_literal(window_label) + ", " + js_string_literal(window_key) +
           (held ? ", true" : ", false") + ");\n";
}

}  // namespace vozira_kelvo::shell
