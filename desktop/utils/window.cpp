/*
 * Finds the page path by plain text search, without decoding or checking the address.
 */
#include "desktop/utils/window.hpp"

namespace vozira_kelvo::utils {

std::string normalize_app_url(std::string_view url) {
    if (url.starts_with('/') && !url.starts_with("//")) return std::string(url);
    std::string_view rest = url;
    if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos)
        rest = url.substr(scheme_end + 3);
    else if (url.starts_with("//"))
        rest = url.substr(2);
    // "host/main?a=1" gives "/main?a=1"; a bare "host" has no slash and gives "/".
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
}

}  // namespace vozira_kelvo::utils
