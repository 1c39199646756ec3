/*
 * Takes a worker's fill through arrival stamp, store and page event. `handle_trade_fill` stamps it
 * and passes it to `append_fill`, which stores and logs it; the outcome's kind then decides which
 * event goes out, if any.
 */
#include "desktop/services/trades_services/trade_fill_service.hpp"

#include <string>
#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::trades_services {

namespace {

constexpr vozira_shared::utils::Logger trades_log{"vozira_kelvo::services::trades_services"};

}  // namespace

state::TradeFillIngestOutcome TradeFillService::append_fill(vozira_shared::nats::nats_payload::ostrel::TradeFill fill) {
    using Kind = state::TradeFillIngestOutcome::Kind;
    // Copied before the fill is moved into the store, since the log lines below still need it; a
    // fill without an id is logged with an empty one.
    const std::string fill_id = fill.fill_id.value_or("");
    trades_log.trace("TradeFillService ingest received fill", {{"fill_id", fill_id}});
    auto outcome = fills_.ingest(std::move(fill));
    switch (outcome.kind) {
        case Kind::appended:
        case Kind::normalized: {
            // `stored` is read only for these two kinds; an ignored fill leaves without touching
            // it.
            const auto seq = std::to_string(outcome.stored->seq);
            trades_log.debug(outcome.kind == Kind::appended ? "TradeFillService ingest appended fill"
                                                            : "TradeFillService ingest normalized fill",
                             {{"fill_id", fill_id}, {"seq", seq}});
            break;
        }
        case Kind::ignored: trades_log.trace("TradeFillService ingest ignored fill", {{"fill_id", fill_id}}); break;
    }
    return outcome;
}

void handle_trade_fill(app::AppHandle& app, TradeFillService& fills,
                       vozira_shared::nats::nats_payload::ostrel::TradeFill fill) {
    using Kind = state::TradeFillIngestOutcome::Kind;
    // Stamped before storing, so that the time is already in the fill when the store takes it.
    fill.latency.backend_received_ms = vozira_shared::utils::now_millis();
    auto outcome = fills.append_fill(std::move(fill));
    // An ignored fill matches neither branch, so the pages hear nothing of a plain repeat.
    if (outcome.kind == Kind::appended) outbound_events::EmitTradeFillManager::emit_fill(app, std::move(*outcome.stored));
    else if (outcome.kind == Kind::normalized)
        outbound_events::EmitTradeFillManager::emit_fill_normalization(app, std::move(*outcome.stored));
}

}  // namespace vozira_kelvo::services::trades_services
