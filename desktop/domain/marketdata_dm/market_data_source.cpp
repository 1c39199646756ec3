/*
 * Converts a subscription owner's identity to its colon-joined source key and back, and picks the
 * window label out of a key. Building and parsing both stop at the first bad part and report it
 * through the same error helpers. The label lookup accepts the same window keys as parse, but
 * answers nothing where parse gives an error.
 */
#include "desktop/domain/marketdata_dm/market_data_source.hpp"

#include <vector>

namespace vozira_kelvo::domain::marketdata_dm {

namespace {

// Each error replaces its catalogue message, and with it the key: the pages localise by code.
ApiError source_error(vozira_shared::error::ErrorCode code, std::string message) {
    return ApiError::from_code(code).with_msg(std::move(message));
}

ApiError window_error(std::string_view detail) {
    return source_error("MD3002", "window source id " + std::string(detail));
}

ApiError task_error(std::string_view detail) { return source_error("MD3003", "task source id " + std::string(detail)); }

bool empty_or_none(const std::optional<std::string>& text) { return !text || text->empty(); }

// The text split at every colon, empty parts kept.
std::vector<std::string_view> parts_of(std::string_view key) {
    // The parts are views into the key and must not outlive its text; parse copies the ones it
    // keeps.
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const auto colon = key.find(':', from);
        parts.push_back(key.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        // The last part is pushed before this return, so even an empty key yields one part and the
        // caller may read parts[0] unchecked.
        if (colon == std::string_view::npos) return parts;
        from = colon + 1;
    }
}

}  // namespace

Result<std::string, ApiError> MarketDataSourceId::to_source_id() const {
    if (kind == MarketDataSourceType::task) {
        // The id is checked before the name, so a task lacking both is reported here by its id,
        // while parse reports the name first.
        if (empty_or_none(primary_id)) return task_error("is missing task id");
        if (source.empty()) return task_error("is missing task name");
        return "task:" + source + ":" + *primary_id;
    }
    if (source.empty()) return window_error("is missing window label");
    // An absent id gets its own message; ids that are present but empty are told apart below.
    if (!primary_id || !sub_id) return window_error("must include both dockview key and panel id");
    if (primary_id->empty()) return window_error("is missing dockview key");
    if (sub_id->empty()) return window_error("is missing panel id");
    return "window:" + source + ":" + *primary_id + ":" + *sub_id;
}

Result<MarketDataSourceId, ApiError> MarketDataSourceId::parse(std::string_view key) {
    if (key.empty()) return source_error("MD3001", "empty market data source id provided");
    const auto parts = parts_of(key);
    // The part count belongs to the match: "task:a" and "task:a:b:c" both fall through to MD3004,
    // which then quotes "task" as the kind.
    if (parts.size() == 3 && parts[0] == "task") {
        if (parts[1].empty()) return task_error("is missing task name");
        if (parts[2].empty()) return task_error("is missing task id");
        return MarketDataSourceId{MarketDataSourceType::task, std::string(parts[1]), std::string(parts[2]), std::nullopt};
    }
    if (parts.size() == 4 && parts[0] == "window") {
        if (parts[1].empty()) return window_error("is missing window label");
        if (parts[2].empty()) return window_error("is missing dockview key");
        if (parts[3].empty()) return window_error("is missing panel id");
        return MarketDataSourceId{MarketDataSourceType::window, std::string(parts[1]), std::string(parts[2]),
                                  std::string(parts[3])};
    }
    return source_error("MD3004", "unknown or invalid market data source kind '" + std::string(parts[0]) + "'");
}

std::optional<std::string_view> window_label_of(std::string_view key) {
    // As parse reads the key, without building the identity: the subscription states index
    // every source they file by it.
    constexpr std::string_view kind = "window:";
    if (!key.starts_with(kind)) return std::nullopt;
    key.remove_prefix(kind.size());
    const auto first = key.find(':');
    const auto second = first == std::string_view::npos ? first : key.find(':', first + 1);
    // For "window:main:dock:p1" the rest is "main:dock:p1", with first = 4, second = 9 and size
    // 12, giving "main". The tests refuse, in turn, an empty label, fewer than two colons, an
    // empty layout key, an empty panel id and a third colon. A missing first colon also leaves
    // second at npos, so one test covers both.
    if (first == 0 || second == std::string_view::npos || second == first + 1 || second + 1 == key.size() ||
        key.find(':', second + 1) != std::string_view::npos)
        return std::nullopt;
    // The label is a view into the caller's key and lives only as long as that text.
    return key.substr(0, first);
}

}  // namespace vozira_kelvo::domain::marketdata_dm
