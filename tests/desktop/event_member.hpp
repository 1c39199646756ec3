#pragma once
// The record a page event carries, read back from the event's text as the pages receive it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/json/text_reader.hpp"

namespace vk_test {

// The event's "kind".
inline std::string event_kind(const std::string& payload) {
    vozira_shared::json::TextReader reader(payload);
    const auto value = vozira_shared::json::parse_value(reader);
    const auto* kind = value.get_if<vozira_shared::json::JsonObject>()->find("kind");
    return *kind->get_if<std::string>();
}

// The record under `member`, or none (with a test failure) when it is missing or unreadable.
template <class Record>
std::optional<Record> event_member(const std::string& payload, std::string_view member) {
    vozira_shared::json::TextReader reader(payload);
    const auto value = vozira_shared::json::parse_value(reader);
    const auto* object = value.get_if<vozira_shared::json::JsonObject>();
    const auto* carried = object ? object->find(member) : nullptr;
    if (!carried) {
        ADD_FAILURE() << "no " << member << " in " << payload;
        return std::nullopt;
    }
    auto record = vozira_shared::json::read_value<Record>(*carried);
    if (!record) {
        ADD_FAILURE() << record.error().full_text() << " in " << payload;
        return std::nullopt;
    }
    return std::move(record).value();
}

}  // namespace vk_test
