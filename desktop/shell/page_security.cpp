/*
 * Decides what the shell's web views may load. A navigation is first tested against the app origin
 * and only then, when it came from a followed link, against the opener's scope; anything else is
 * refused. A new window is judged by its scheme alone and is never allowed inside the program.
 */
#include "desktop/shell/page_security.hpp"

#include "desktop/shell/app_config.hpp"
#include "desktop/shell/capability.hpp"

namespace vozira_kelvo::shell {

bool is_app_page(std::string_view uri) {
    if (!uri.starts_with(app_config::page_origin)) return false;
    const auto rest = uri.substr(app_config::page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict judge_navigation(std::string_view uri, bool link_followed) {
    if (is_app_page(uri)) return NavigationVerdict::allow;
    return link_followed && opener_scope_allows(uri) ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
}

NavigationVerdict judge_new_window(std::string_view uri) {
    return uri.starts_with("https://") ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
}

std::string content_security_policy(std::span<const std::string_view> inline_script_hashes) {
    std::string scripts = "'self'";
    // Hashes go in verbatim, so each must come already quoted, as in 'sha256-...'. With none,
    // script-src is 'self' alone.
    for (auto hash : inline_script_hashes) (scripts += ' ') += hash;
    return "default-src 'self'; script-src " + scripts +
           "; worker-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
           "media-src 'self' blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
           "frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace vozira_kelvo::shell
