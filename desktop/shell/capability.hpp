#pragma once
// What the pages may call of the shell itself, beside the program's own commands (which
// every page of every window may call): an allow-list of exactly the operations the pages
// use, and the opener's URL scope.

#include <string_view>

namespace vozira_kelvo::shell {

// The shell operations the pages use: application name and version, event listening,
// the update flow, process exit and relaunch, and opening a URL.
bool is_allowed_operation(std::string_view operation);

// The opener's scope: "mailto:*", "tel:*", "http://*" and "https://*", compared as the
// glob patterns are, case-sensitively.
bool opener_scope_allows(std::string_view url);

}  // namespace vozira_kelvo::shell
