/*
 * Keeps one slot for the whole process; concurrent first calls still construct it once.
 */
#include "workers/ostrel/state/cqg_session_state.hpp"

namespace ostrel::state {

SessionSlot<CqgCommandSender>& cqg_session() {
    static SessionSlot<CqgCommandSender> slot;
    return slot;
}

}  // namespace ostrel::state
