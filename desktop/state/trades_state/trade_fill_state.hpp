#pragma once
// The fill store: every fill the workers reported, each version numbered. A fill reported
// again (same fill id) that corrects its contract identity or price is stored as its
// normalization; one that corrects nothing is dropped. A fill without a fill id delivered
// again whole (same order, lots, price and time) is the same fill, and dropped too. Nothing is written to disk; the
// fills go only when the trader changes (the numbers keep running).

#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "desktop/domain/trade_dm/sequenced.hpp"
#include "desktop/dtos/trades_dtos/trade_dtos.hpp"
#include "desktop/state/orders_state/seq_counter.hpp"

namespace vozira_kelvo::state {

using domain::trade_dm::TradeFillWithSeq;
using vozira_shared::nats::nats_payload::ostrel::TradeFill;

// What became of one reported fill.
struct TradeFillIngestOutcome {
    enum class Kind { appended, normalized, ignored };
    Kind kind = Kind::ignored;
    std::optional<TradeFillWithSeq> stored;  // the version stored (none when ignored)
};

class TradeFillState {
public:
    // "fill_id:" and the trimmed fill id; none for an absent or blank one.
    static std::optional<std::string> fill_key(const TradeFill& fill);
    // What tells a fill without a fill id from another: its order (order id, else client
    // order id), lots, price and time; none without an order or a time, which leave two
    // such fills nothing to be told apart by.
    static std::optional<std::string> repeat_key(const TradeFill& fill);

    // Stores a fill seen for the first time (or one without a fill key), or the correction
    // of a known fill when its contract fields or price differ from its latest version;
    // the trade date is brought to YYYY-MM-DD (or dropped) first.
    TradeFillIngestOutcome ingest(TradeFill fill);

    // The first version of every fill and the latest correction of each corrected one,
    // each list by ascending seq.
    dtos::trades_dtos::TradeFillSnapshot snapshot() const;

    // Every fill removed; the next number stays.
    void clear();

private:
    // The latest version corrected by `incoming`, or none when it changes no watched field.
    static std::optional<TradeFill> corrected(const TradeFill& latest, const TradeFill& incoming);

    mutable std::shared_mutex mutex_;
    std::vector<TradeFillWithSeq> fills_;                            // first versions, in stored order
    std::unordered_map<std::string, TradeFillWithSeq> latest_;        // by fill key
    std::unordered_map<std::string, TradeFillWithSeq> normalizations_;  // by fill key
    std::unordered_set<std::string> unnamed_;                         // repeat keys of fills without a fill id
    SeqCounter seq_;
};

}  // namespace vozira_kelvo::state
