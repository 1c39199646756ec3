#pragma once
// The Zelk back-end's URLs, all derived from the configured trade endpoint: the base URL
// (scheme, host, port), a REST URL under it and the WebSocket URL beside it.

#include <string>
#include <string_view>

#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// `ip` trimmed and without trailing "/"; kept as it is when it names its scheme, else
// "https://" + ip + ":" + port (no port when it is 0).
std::string build_base_url(const NetworkEndpoint& endpoint);

// The base URL, one "/", and `path` without its leading "/".
std::string build_zelk_url(const NetworkEndpoint& endpoint, std::string_view path);

// The base URL with "https://" turned into "wss://" (or "http://" into "ws://"), then as
// build_zelk_url.
std::string build_zelk_ws_url(const NetworkEndpoint& endpoint, std::string_view path);

}  // namespace ostrel::adapters::zelk
