/*
 * Derives the REST and WebSocket URLs from one endpoint; both start from build_base_url, so they
 * agree on host and port.
 */
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::zelk {

namespace {

std::string_view without_leading_slashes(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

void replace_first(std::string& text, std::string_view from, std::string_view to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string build_base_url(const NetworkEndpoint& endpoint) {
    // Trimming comes first, so a slash followed by blanks is still found at the end.
    std::string_view host = vozira_shared::utils::trim_white_space(endpoint.ip);
    while (host.ends_with('/')) host.remove_suffix(1);
    // The port member is ignored here; a port must then be part of the address itself.
    if (host.starts_with("http://") || host.starts_with("https://")) return std::string(host);
    std::string base = "https://" + std::string(host);
    if (endpoint.port != 0) base += ":" + std::to_string(endpoint.port);
    return base;
}

std::string build_zelk_url(const NetworkEndpoint& endpoint, std::string_view path) {
    return build_base_url(endpoint) + "/" + std::string(without_leading_slashes(path));
}

std::string build_zelk_ws_url(const NetworkEndpoint& endpoint, std::string_view path) {
    std::string base = build_base_url(endpoint);
    replace_first(base, "https://", "wss://");
    replace_first(base, "http://", "ws://");
    return base + "/" + std::string(without_leading_slashes(path));
}

}  // namespace ostrel::adapters::zelk
