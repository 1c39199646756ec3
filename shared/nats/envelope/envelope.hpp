#pragma once
// The answer to every request a worker serves: an envelope (`NatsEnvelope`) around an
// acknowledgement (`NatsAck`) that carries the result data or the error. Workers write
// them; the desktop program reads them. Requests and events travel as bare records.
//
//   auto reply = NatsEnvelope<NatsAck<LoginSuccess>>::create({true, login, std::nullopt});
//   publish(reply_subject, json::write_text(reply));

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"

namespace vozira_shared::nats {

// The content of a request without content and the data of a reply without data: written
// as null, and only null reads as it.
struct Empty {
    friend bool operator==(Empty, Empty) = default;
};

template <class T>
struct NatsAck {
    bool ok = false;
    std::optional<T> data;                // the result of a successful request
    std::optional<error::ApiError> error;  // why the request failed

    friend bool operator==(const NatsAck&, const NatsAck&) = default;

    static constexpr std::string_view wire_name = "NatsAck";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        return std::tuple{
            member("ok", &NatsAck::ok, Read::required),
            member("data", &NatsAck::data, Read::optional, Write::omitted_when_none),
            member("error", &NatsAck::error, Read::optional, Write::omitted_when_none),
        };
    }
};

// The envelope format version: written into every new envelope, supplied when missing.
inline std::string default_version() { return "1"; }

// `time` in UTC as YYYY-MM-DDTHH:MM:SS.mmmZ, the milliseconds truncated.
std::string envelope_timestamp(std::chrono::system_clock::time_point time);

// A new random (version 4) UUID in canonical lower-case form.
std::string new_request_id();

template <class P>
struct NatsEnvelope {
    P payload{};
    std::string timestamp;
    std::string request_id;  // identifies this reply only; never compared with the request
    std::optional<std::string> correlation_id;
    std::optional<std::string> trace_id;
    std::string version = default_version();
    std::map<std::string, std::string> meta;

    friend bool operator==(const NatsEnvelope&, const NatsEnvelope&) = default;

    // The one way a reply envelope is made: stamped with `now` and a fresh request id.
    static NatsEnvelope create(P payload, std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
        NatsEnvelope e;
        e.payload = std::move(payload);
        e.timestamp = envelope_timestamp(now);
        e.request_id = new_request_id();
        return e;
    }

    static constexpr std::string_view wire_name = "NatsEnvelope";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using E = NatsEnvelope;
        return std::tuple{
            member("payload", &E::payload, Read::required),
            member("timestamp", &E::timestamp, Read::required),
            member("request_id", &E::request_id, Read::required),
            member("correlation_id", &E::correlation_id, Read::optional, Write::omitted_when_none),
            member("trace_id", &E::trace_id, Read::optional, Write::omitted_when_none),
            member("version", &E::version, Read::defaulted),
            member("meta", &E::meta, Read::defaulted, Write::omitted_when_empty),
        };
    }
};

}  // namespace vozira_shared::nats

namespace vozira_shared::json {

template <>
struct Codec<nats::Empty> {
    static void write(TextWriter& w, nats::Empty) { w.null(); }
    static JsonValue to_value(nats::Empty) { return JsonValue(); }
    static void read(TextReader& r, nats::Empty&) {
        if (r.null_if_present()) return;
        if (r.peek() < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected::unit);
    }
    static void read(const JsonValue& v, nats::Empty&) {
        if (!v.is_null()) fail(invalid_type(found_value(v), expected::unit));
    }
    static void debug(DebugWriter& w, nats::Empty) { w.word("()"); }
};

}  // namespace vozira_shared::json
