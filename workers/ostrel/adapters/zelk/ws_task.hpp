#pragma once
// The worker's Zelk session slot: the shared session task slot, in the Zelk adapter's
// words, started from a login's session parts.

#include "workers/ostrel/adapters/zelk/ws_session.hpp"
#include "workers/ostrel/runtime/session_task_slot.hpp"

namespace ostrel::adapters::zelk {

class ZelkSessionSlot : public runtime::SessionTaskSlot {
public:
    ZelkSessionSlot();

    // Stops the running session (if any) and waits for its end, then starts `start`'s.
    boost::asio::awaitable<void> replace(ZelkSessionStart start, ZelkSessionHooks hooks, ZelkSessionSettings settings);
};

}  // namespace ostrel::adapters::zelk
