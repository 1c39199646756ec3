/*
 * Turns one row of a packet into a position plus the integer hedge flag code. The row must be an
 * object; the code is read first, then the remaining members go through the reader of the wire
 * record. Only when that reader fails are the members tried one by one, to name the culprit in the
 * error path.
 */
#include "workers/ostrel/records/zelk_position.hpp"

#include <tuple>
#include <vector>

namespace ostrel::records {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::TraderAccountPosition;

constexpr std::string_view hedge_flag_key = "hedge_flag";

// The key of the first member, in declared order, whose value alone does not read (the
// hedge flag has been read already, as a code).
std::optional<std::string_view> failing_member(const json::JsonObject& row) {
    std::optional<std::string_view> failing;
    auto check = [&](const auto& member) {
        using Field = std::remove_cvref_t<decltype(TraderAccountPosition{}.*member.field)>;
        const json::JsonValue* value = member.key == hedge_flag_key ? nullptr : row.find(member.key);
        // An absent key is passed over, so a row that fails for a missing member yields no name
        // and the error keeps the row's own path.
        if (!failing && value && !json::read_value<Field>(*value)) failing = member.key;
    };
    // The comma fold runs left to right, which is what makes the first failure in declared order
    // win.
    std::apply([&](const auto&... m) { (check(m), ...); }, TraderAccountPosition::wire_members());
    return failing;
}

PositionReadError failure_at(std::string_view path, std::string_view member, json::ReadError error) {
    std::string where(path);
    // For example, "data[3]" and "hedge_flag" give "data[3].hedge_flag"; an empty member leaves
    // "data[3]".
    if (!member.empty()) where += "." + std::string(member);
    return PositionReadError{std::move(where), std::move(error)};
}

}  // namespace

Result<ZelkTraderAccountPosition, PositionReadError> read_zelk_position(const json::JsonValue& row,
                                                                        std::string_view path) {
    const auto* object = row.get_if<json::JsonObject>();
    if (!object) {
        return failure_at(path, {}, {json::invalid_type(json::found_value(row), "struct ZelkTraderAccountPosition"), {}});
    }
    const json::JsonValue* code = object->find(hedge_flag_key);
    if (!code) return failure_at(path, {}, {json::missing_field(hedge_flag_key), {}});
    auto hedge_flag = json::read_value<std::int32_t>(*code);
    if (!hedge_flag) return failure_at(path, hedge_flag_key, std::move(hedge_flag).error());

    // The other members read as the wire record reads them, with its hedge flag absent.
    std::vector<json::JsonMember> others;
    for (const auto& member : *object) {
        // Members are copied, since the row is const and failing_member may still need it whole.
        if (member.key != hedge_flag_key) others.push_back(member);
    }
    auto position = json::read_value<TraderAccountPosition>(json::JsonObject::from_members(std::move(others)));
    if (!position) return failure_at(path, failing_member(*object).value_or(""), std::move(position).error());
    return ZelkTraderAccountPosition{std::move(position).value(), *hedge_flag};
}

}  // namespace ostrel::records
