/*
 * Two independent answer records, each listing its JSON members for the codec. The fill record
 * carries a sequence number next to its lists; the position record has none, so nothing in it
 * tells which position events it already includes.
 */
#pragma once
// The fill store and the position list as the pages read them once, before they follow the
// fill and position events.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/trade_dm/sequenced.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace vozira_kelvo::dtos::trades_dtos {

// Both records hand this view to documented(); a literal lives for the whole program, so the view
// stays valid.
inline constexpr std::string_view meta_doc = "Optional metadata for future filters/pagination.";

struct TradeFillSnapshot {
    std::uint64_t last_seq = 0;
    std::vector<domain::trade_dm::TradeFillWithSeq> fills;                 // first versions, by seq
    // A corrected fill is in both lists, so adding them up counts it twice. With three fills, one
    // of them corrected twice, fills has three entries and this list one, which a reader lays over
    // the first version.
    std::vector<domain::trade_dm::TradeFillWithSeq> normalization_updates;  // latest corrections, by seq
    // As an unset member is omitted, "meta" does not appear in the written JSON.
    std::optional<vozira_shared::json::JsonValue> meta;                    // never set

    static constexpr std::string_view wire_name = "TradeFillSnapshot";
    static constexpr std::string_view wire_doc = "Snapshot response for trade fills.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = TradeFillSnapshot;
        return std::tuple{
            member("lastSeq", &T::last_seq, Read::required).debug_as("last_seq"),
            member("fills", &T::fills, Read::required),
            member("normalizationUpdates", &T::normalization_updates, Read::required)
                .debug_as("normalization_updates"),
            member("meta", &T::meta, Read::optional, Write::omitted_when_none).documented(meta_doc),
        };
    }
};

// The positions keep the order they are stored in; a reader that needs another has to sort them.
struct TraderPositionSnapshot {
    std::vector<vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition> positions;  // stored order
    std::optional<vozira_shared::json::JsonValue> meta;                                        // never set

    static constexpr std::string_view wire_name = "TraderPositionSnapshot";
    static constexpr std::string_view wire_doc = "Snapshot response for trader account positions.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = TraderPositionSnapshot;
        return std::tuple{
            member("positions", &T::positions, Read::required),
            member("meta", &T::meta, Read::optional, Write::omitted_when_none).documented(meta_doc),
        };
    }
};

}  // namespace vozira_kelvo::dtos::trades_dtos
