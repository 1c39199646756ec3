/*
 * Builds the script text that gives a new window's page its settings and bootstrap record, and
 * tells the app's own routes from everything else.
 */
#include "desktop/services/window_services/window_bootstrap.hpp"

#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::window_services {

namespace {

std::string bootstrap_json(const std::optional<domain::workspace_dm::WindowContext>& context) {
    if (!context) return "null";
    try {
        return vozira_shared::json::write_text(*context);
    } catch (const std::exception&) {
        return "null";  // never half a record
    }
}

}  // namespace

std::string page_bootstrap_script(std::string_view settings_json,
                                  const std::optional<domain::workspace_dm::WindowContext>& context) {
    std::string script = "\n        window.__APP_SETTINGS__ = Object.freeze(";
    // The JSON is pasted in as a JavaScript expression, so the caller must pass complete JSON
    // text.
    script += settings_json;
    script += ");\n        window.__WINDOW_BOOTSTRAP__ = Object.freeze(";
    script += bootstrap_json(context);
    script += ");\n    ";
    return script;
}

// The length tests come before the character reads: "" is refused, "/" and "/main" pass, "//host"
// does not.
bool is_app_route(std::string_view route) {
    // A backslash counts as a slash for the engine's URL parser.
    return route.size() >= 1 && route.front() == '/' && (route.size() == 1 || (route[1] != '/' && route[1] != '\\'));
}

}  // namespace vozira_kelvo::services::window_services
