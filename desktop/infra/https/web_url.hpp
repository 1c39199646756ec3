#pragma once
// URLs read the way browsers read them (the WHATWG URL standard), for the checks that decide
// whether the program may fetch an address a page handed over. The parser knows the special
// schemes (http, https, ws, wss, ftp) fully; any other URL is kept as scheme and opaque rest,
// which no check accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::https {

struct WebUrl {
    std::string scheme;  // lower case
    std::string username;
    std::string password;
    std::string host;                  // lower case; empty for a URL without authority
    std::optional<std::uint16_t> port;  // none for the scheme's default port
    std::vector<std::string> path;     // segments, still percent-encoded; a special URL has at least one
    bool opaque = false;               // not a special scheme: `path` holds the rest as one piece
    std::optional<std::string> query;     // without "?"; present even when empty
    std::optional<std::string> fragment;  // without "#"; present even when empty

    // The normalised text.
    std::string text() const;
    // The path and query as an HTTP request sends them.
    std::string request_target() const;
    std::uint16_t effective_port() const;
    // The last path segment (percent-encoded), or none without a path.
    std::optional<std::string_view> last_segment() const;
};

// The parsed URL, or the parser's error text ("relative URL without a base", "empty host", ...).
vozira_shared::Result<WebUrl, std::string> parse_web_url(std::string_view text);

}  // namespace vozira_kelvo::infra::https
