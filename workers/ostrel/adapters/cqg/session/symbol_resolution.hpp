#pragma once
// Canonical symbols resolved to CQG contracts in batches: every round sends one candidate
// of each symbol still open, all in one frame, and matches the answers to their requests by
// id; a symbol whose candidate is refused or not answered in time tries its next candidate
// in the next round. The batch owns the connection while it runs: every other message that
// arrives meanwhile goes through the session's dispatch, so prices and orders keep flowing.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace ostrel::adapters::cqg {

// The contracts of `symbols`, in the order they were resolved (round by round, and within a
// round in the order of `symbols`), or the one error that ended the batch: a symbol without
// candidates (MD2104, before anything is sent), a symbol whose last candidate failed (that
// candidate's error), no frame at all within `round_wait` of a round's send (MD2105), the
// connection's end or failure, or a frame that does not decode. Nothing is cached here.
boost::asio::awaitable<Result<std::vector<ResolvedContract>, ApiError>> resolve_contracts_batch(
    const ServerMsgContext& session, const std::vector<std::string>& symbols, std::chrono::milliseconds round_wait);

}  // namespace ostrel::adapters::cqg
