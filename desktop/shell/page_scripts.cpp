#include "desktop/shell/page_scripts.hpp"

#include "desktop/shell/bridge_js.hpp"
#include "shared/json/literal_escape.hpp"

namespace vozira_kelvo::shell {

void append_js_string_literal(std::string& out, std::string_view text) {
    out += '"';
    vozira_shared::json::append_escaped(out, text);
    out += '"';
}

std::string js_string_literal(std::string_view text) {
    std::string out;
    append_js_string_literal(out, text);
    return out;
}

std::string bridge_script(std::string_view window_label, std::string_view window_key, bool held) {
    // The embedded file is one function expression taking the label, the key and the hold.
    return std::string(bridge_js) + "(" + js_string_literal(window_label) + ", " + js_string_literal(window_key) +
           (held ? ", true" : ", false") + ");\n";
}

}  // namespace vozira_kelvo::shell
