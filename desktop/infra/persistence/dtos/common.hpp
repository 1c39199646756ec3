#pragma once
// Timestamps: the {create_time} record every state file but the workspace list carries,
// and the JSON form of an instant (an RFC 3339 text in UTC).

#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/utils/utc_time.hpp"

namespace vozira_shared::json {

template <>
struct Codec<utils::UtcTime> {
    static constexpr std::string_view expected = "an RFC 3339 date and time";
    static void write(TextWriter& w, const utils::UtcTime& t) { w.string(utils::format_rfc3339(t)); }
    static JsonValue to_value(const utils::UtcTime& t) { return JsonValue(utils::format_rfc3339(t)); }
    static void read(TextReader& r, utils::UtcTime& out) {
        std::string text;
        Codec<std::string>::read(r, text);
        if (auto time = utils::parse_rfc3339(text)) out = *time;
        else r.fail_here(invalid_value(found::string(text), expected));
    }
    static void read(const JsonValue& v, utils::UtcTime& out) {
        std::string text;
        Codec<std::string>::read(v, text);
        if (auto time = utils::parse_rfc3339(text)) out = *time;
        else fail(invalid_value(found::string(text), expected));
    }
    static void debug(DebugWriter& w, const utils::UtcTime& t) { w.string(utils::format_rfc3339(t)); }
};

}  // namespace vozira_shared::json

namespace vozira_kelvo::infra::persistence::dtos {

struct Timestamps {
    vozira_shared::utils::UtcTime create_time{};  // when the record was built for writing

    static Timestamps now() { return {vozira_shared::utils::utc_now()}; }
    friend bool operator==(const Timestamps&, const Timestamps&) = default;

    static constexpr std::string_view wire_name = "Timestamps";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("create_time", &Timestamps::create_time, Read::required)};
    }
};

}  // namespace vozira_kelvo::infra::persistence::dtos
