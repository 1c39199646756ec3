#pragma once
// The owner of a market-data subscription: a panel of a dock layout in one window, or a
// background task. Every subscription state files its subscriptions under the owner's
// source key, "window:<label>:<dock-layout key>:<panel id>" or "task:<name>:<id>", and
// finds a window's sources by reading the keys back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::domain::marketdata_dm {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

// The desktop's kinds of source (the wire model's enumeration of the same name is another).
enum class MarketDataSourceType : std::uint8_t { window, task };

constexpr vozira_shared::json::EnumTable<MarketDataSourceType, 2> wire_table(MarketDataSourceType) {
    return {"MarketDataSourceType",
            {"window", "task"},
            {"Window", "Task"},
            "Kind of a market data source: a window's panel or a background task."};
}

struct MarketDataSourceId {
    MarketDataSourceType kind = MarketDataSourceType::window;
    std::string source;                     // window label or task name
    std::optional<std::string> primary_id;  // dock-layout key or task id
    std::optional<std::string> sub_id;      // panel id (window sources)

    friend bool operator==(const MarketDataSourceId&, const MarketDataSourceId&) = default;

    // The source key, or MD3002/MD3003 naming the first member that is missing.
    Result<std::string, ApiError> to_source_id() const;
    // The identity a source key stands for: MD3001 for an empty key, MD3002/MD3003 for an
    // empty part, MD3004 for any other form. Inverts to_source_id when no member holds a colon.
    static Result<MarketDataSourceId, ApiError> parse(std::string_view key);
};

// The window label of a panel's source key; nothing for any other key.
std::optional<std::string_view> window_label_of(std::string_view key);

}  // namespace vozira_kelvo::domain::marketdata_dm
