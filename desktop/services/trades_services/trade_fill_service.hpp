#pragma once
// The fills the workers report: each is stamped with the time it arrived and stored (or
// recognised as a repeat), and what was stored goes to the pages on "trade:trades:fills":
// a new fill as an update, a correction of a known fill as its normalization.

#include "desktop/app/app_handle.hpp"
#include "desktop/state/trades_state/trade_fill_state.hpp"

namespace vozira_kelvo::services::trades_services {

class TradeFillService {
public:
    explicit TradeFillService(state::TradeFillState& fills) : fills_(fills) {}

    // The fill stored, or ignored as a repeat that corrects nothing; never a failure.
    state::TradeFillIngestOutcome append_fill(vozira_shared::nats::nats_payload::ostrel::TradeFill fill);

private:
    state::TradeFillState& fills_;
};

// A fill from a worker's listener: stamped, stored and emitted by its outcome.
void handle_trade_fill(app::AppHandle& app, TradeFillService& fills,
                       vozira_shared::nats::nats_payload::ostrel::TradeFill fill);

}  // namespace vozira_kelvo::services::trades_services
