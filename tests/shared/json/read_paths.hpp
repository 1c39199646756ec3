#pragma once
// Test helpers: read a body through the text path or through a parsed JSON value, and
// give the record written back as compact JSON, or "error: " and the failure.

#include <string>
#include <string_view>

#include "shared/json/codec.hpp"

namespace read_paths {

namespace json = vozira_shared::json;

enum class Detail { message, full_text };

inline std::string describe(const json::ReadError& e, Detail detail) {
    return detail == Detail::full_text ? e.full_text() : e.message;
}

template <class T>
std::string via_text(std::string_view text, Detail detail = Detail::message) {
    auto r = json::read_text<T>(text);
    return r ? json::write_text(*r) : "error: " + describe(r.error(), detail);
}

template <class T>
std::string via_value(std::string_view text, Detail detail = Detail::message) {
    auto v = json::parse(text);
    if (!v) return "parse error: " + describe(v.error(), detail);
    auto r = json::read_value<T>(*v);
    return r ? json::write_text(*r) : "error: " + describe(r.error(), detail);
}

}  // namespace read_paths
