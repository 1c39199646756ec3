#pragma once
// A record of the catalogue whose C++ type arrives with the service that uses it. Until
// then the command table names it by its catalogue name: the command's argument is still
// required under its key (any JSON is taken), and the pages' declarations take the shape
// from the pages' own module of pending records. The service's real record replaces it.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/json/describe.hpp"

namespace vozira_kelvo::api {

template <std::size_t N>
struct RecordName {
    char text[N]{};
    constexpr RecordName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <RecordName Name>
struct Pending {
    vozira_shared::json::JsonValue value;
};

}  // namespace vozira_kelvo::api

template <vozira_kelvo::api::RecordName Name>
struct vozira_shared::json::Codec<vozira_kelvo::api::Pending<Name>> {
    using P = vozira_kelvo::api::Pending<Name>;
    template <Layout = Layout::declared>
    static void write(TextWriter& w, const P& v) { w.value(v.value); }
    static JsonValue to_value(const P& v) { return v.value; }
    static void read(TextReader& r, P& out) { Codec<JsonValue>::read(r, out.value); }
    static void read(const JsonValue& v, P& out) { out.value = v; }
    static void debug(DebugWriter& w, const P& v) { Codec<JsonValue>::debug(w, v.value); }
};

template <vozira_kelvo::api::RecordName Name>
struct vozira_shared::json::describe::Describe<vozira_kelvo::api::Pending<Name>> {
    static TypeDescription type(TypeDescriptionSet&) {
        return described(TypeDescription::Kind::pending, {}, {std::string(Name.view()), 0});
    }
};
