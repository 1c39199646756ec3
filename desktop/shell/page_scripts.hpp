#pragma once
// The bridge script the shell puts into each window before the page's own scripts, and the
// text quoting that keeps data that the shell passes to a page from ever running as code there.

#include <string>
#include <string_view>

namespace vozira_kelvo::shell {

// `text` as a JavaScript string literal: quotes, backslashes, control characters and the
// two line separators U+2028 and U+2029 escaped (vozira_shared::json::append_escaped).
std::string js_string_literal(std::string_view text);
void append_js_string_literal(std::string& out, std::string_view text);

// The bridge script of one window: defines `window.__KELVO_SHELL__` with the window's label;
// every call it posts begins with `window_key`. A `held` page waits, calls and all, until
// `start_held_page_script` runs in it.
std::string bridge_script(std::string_view window_label, std::string_view window_key, bool held = false);

// Lets a held page begin.
inline constexpr std::string_view start_held_page_script = "window.__KELVO_SHELL__._start();";

}  // namespace vozira_kelvo::shell
