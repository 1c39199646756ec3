#pragma once
// Checks shared by the wire-model tests: a record's positional form built from its
// descriptor, and the round trip of a record through every writer and reader. Single
// reads go through read_paths (via_text, via_value).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace wire_model {

namespace json = vozira_shared::json;

// The record as a JSON array of its members in declaration order; an absent optional
// member takes its place as null.
template <class T>
std::string positional_text(const T& v) {
    std::string out = "[";
    std::apply(
        [&](const auto&... m) {
            bool first = true;
            ((out += first ? "" : ",", first = false, json::append_text(out, v.*m.field)), ...);
        },
        T::wire_members());
    return out + "]";
}

// Text, keyed and positional, and the JSON value each read back to the record itself.
template <class T>
testing::AssertionResult round_trips(const T& v) {
    auto fail = [](std::string_view path, const std::string& body, const auto& r) {
        auto result = testing::AssertionFailure() << path << " of " << body << ": ";
        if (!r) return result << r.error().full_text();
        return result << "read back as " << json::write_text(*r);
    };
    std::string keyed = json::write_text(v);
    if (auto r = json::read_text<T>(keyed); !r || !(*r == v)) return fail("keyed text", keyed, r);
    std::string positional = positional_text(v);
    if (auto r = json::read_text<T>(positional); !r || !(*r == v)) return fail("positional text", positional, r);
    json::JsonValue value = json::write_value(v);
    if (auto r = json::read_value<T>(value); !r || !(*r == v)) return fail("JSON value", keyed, r);
    if (auto r = json::read_value<T>(*json::parse(positional)); !r || !(*r == v))
        return fail("positional value", positional, r);
    return testing::AssertionSuccess();
}

}  // namespace wire_model
