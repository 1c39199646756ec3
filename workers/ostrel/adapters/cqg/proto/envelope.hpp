#pragma once
// The CQG envelope on the wire: a `ClientMsg` encoded into one binary WebSocket message, a
// `ServerMsg` decoded from one, and the process-wide numbering of CQG requests.
//
// The decoder walks the top level of `ServerMsg` itself, so that a known member sent with
// the wrong wire type fails the message (a generated parser would keep it as an unknown
// field), and every failure names the member it happened in.

#include <cstdint>
#include <string>
#include <string_view>

#include "workers/ostrel/adapters/cqg/proto/cqg_ws_envelope.pb.h"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::cqg {

using cqg_ws_envelope::ClientMsg;
using cqg_ws_envelope::ServerMsg;

// Nesting allowed within each member of a decoded `ServerMsg` (libprotobuf's default).
inline constexpr int envelope_depth_limit = 100;

// Why an envelope could not be written or read, naming the envelope and, where known, the member.
struct EnvelopeError {
    std::string text;
};

inline std::string failure_text(const EnvelopeError& e) { return e.text; }

// The standard encoding of `message`: members in ascending field number.
Result<std::string, EnvelopeError> encode_client_msg(const ClientMsg& message);

// One binary message as a `ServerMsg`: repeated members appended, optional ones merged,
// unknown field numbers skipped. An empty input is an empty message.
Result<ServerMsg, EnvelopeError> decode_server_msg(std::string_view bytes);

// The next CQG request id (CQG_REQUEST_ID): 100 first in a process, then one more each
// time, 0 after 4294967295.
std::uint32_t next_request_id();

}  // namespace ostrel::adapters::cqg
