#pragma once
// A boundary record whose C++ type arrives with the service that uses it. Until then the
// command table and the event catalogue name it by its name: a command's argument is still
// required under its key (any JSON is taken), and the pages' declarations take its shape
// from the pages' own module of pending records. The service's real record replaces it.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/json/describe.hpp"

namespace vozira_shared::json::describe {

template <std::size_t N>
struct RecordName {
    char text[N]{};
    constexpr RecordName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <RecordName Name>
struct Pending {
    JsonValue value;
};

}  // namespace vozira_shared::json::describe

template <vozira_shared::json::describe::RecordName Name>
struct vozira_shared::json::Codec<vozira_shared::json::describe::Pending<Name>> {
    using P = vozira_shared::json::describe::Pending<Name>;
    template <Layout = Layout::declared>
    static void write(TextWriter& w, const P& v) { w.value(v.value); }
    static JsonValue to_value(const P& v) { return v.value; }
    static void read(TextReader& r, P& out) { Codec<JsonValue>::read(r, out.value); }
    static void read(const JsonValue& v, P& out) { out.value = v; }
    static void debug(DebugWriter& w, const P& v) { Codec<JsonValue>::debug(w, v.value); }
};

template <vozira_shared::json::describe::RecordName Name>
struct vozira_shared::json::describe::Describe<vozira_shared::json::describe::Pending<Name>> {
    static TypeDescription type(TypeDescriptionSet& set) {
        set.note_pending(std::string(Name.view()));
        return described(TypeDescription::Kind::pending, {}, {std::string(Name.view()), 0});
    }
};
