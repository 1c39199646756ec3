#pragma once
// One call of the Zelk back-end's REST side: the endpoint's (pinned) client and one
// exchange with it, within the worker's bound of back-end calls; and the authorised form,
// with "Authorization: JWT <token>" and the envelope accepted, or rejected as an error of
// the request's code.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/adapters/zelk/certs/client.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// The bound of back-end calls of the worker: so many run at once (each holds one
// connection, and its pin check another before it), so many more wait for their turn;
// any call beyond those is answered "BW0002" at once. A back-end that stops answering
// then holds a few connections, not one per request.
inline constexpr std::size_t backend_calls_at_once = 8;
inline constexpr std::size_t backend_calls_waiting = 32;

// `request` sent to the endpoint's client once the bound lets it run: the document, the
// client's error, or "BW0002" when the bound's queue is full.
boost::asio::awaitable<Result<ZelkDocument, ApiError>> call_backend(NetworkEndpoint endpoint,
                                                                    certs::HttpRequest request);

boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(NetworkEndpoint endpoint, std::string path,
                                                                      std::string token, ErrorCode code);

boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(NetworkEndpoint endpoint, std::string path,
                                                                       std::string token, std::string json_body,
                                                                       ErrorCode code);

}  // namespace ostrel::adapters::zelk
