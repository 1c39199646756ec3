/*
 * Binds the shared task slot to Zelk sessions: it supplies the log wording and turns a login's
 * parts into the task that the base class swaps in.
 */
#include "workers/ostrel/adapters/zelk/ws_task.hpp"

namespace ostrel::adapters::zelk {

ZelkSessionSlot::ZelkSessionSlot()
    : SessionTaskSlot({vozira_shared::utils::Logger{"ostrel::adapters::zelk::ws_task"},
                       "replacing existing ZELK websocket task before starting a new login session",
                       "ZELK websocket task exited after login"}) {}

boost::asio::awaitable<void> ZelkSessionSlot::replace(ZelkSessionStart start, ZelkSessionHooks hooks,
                                                      ZelkSessionSettings settings) {
    // This makes the session's coroutine but runs none of its body; that starts once the base slot
    // launches it.
    auto task = run_zelk_websocket(std::move(start), std::move(hooks), std::move(settings));
    co_await SessionTaskSlot::replace(std::move(task));
}

}  // namespace ostrel::adapters::zelk
