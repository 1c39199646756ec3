#pragma once
// Page security: which addresses are the program's own pages, what happens to a navigation
// away from them, and the headers every page response carries.

#include <span>
#include <string>
#include <string_view>

namespace vozira_kelvo::shell {

// True for a page of the app origin ("kelvo://app/..."); the bridge takes calls only from those.
bool is_app_page(std::string_view uri);

enum class NavigationVerdict {
    allow,            // one of our pages
    open_externally,  // a followed link in the opener's scope: the system's handler opens it
    refuse,
};

// A navigation of a window's page. Only our own pages load in a window; a link the page
// follows to an address in the opener's scope goes to the opener instead.
NavigationVerdict judge_navigation(std::string_view uri, bool link_followed);

// A request for a new window never makes an in-app view; an https address goes to the opener.
NavigationVerdict judge_new_window(std::string_view uri);

// The Content-Security-Policy of every HTML page: scripts only from our origin (plus the
// given inline-script hashes), no frames, objects, forms or foreign connections.
std::string content_security_policy(std::span<const std::string_view> inline_script_hashes);

}  // namespace vozira_kelvo::shell
