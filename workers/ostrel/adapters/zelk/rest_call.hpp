#pragma once
// One authorised call of a Zelk REST request: the URL of `path` on the trade endpoint, the
// endpoint's (pinned) client, the call with "Authorization: JWT <token>", and the envelope
// accepted, or rejected as an error of the request's code.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_get(NetworkEndpoint endpoint, std::string path,
                                                                      std::string token, ErrorCode code);

boost::asio::awaitable<Result<ZelkDocument, ApiError>> authorized_post(NetworkEndpoint endpoint, std::string path,
                                                                       std::string token, std::string json_body,
                                                                       ErrorCode code);

}  // namespace ostrel::adapters::zelk
