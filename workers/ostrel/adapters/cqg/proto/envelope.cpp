/*
 * Turns CQG messages into bytes and back, and numbers requests. Encoding is one library call;
 * decoding reads the top-level field keys by hand, looks each number up in a table and lets
 * libprotobuf parse the bytes of the member found. The table's function creates or fetches the
 * object an entry is read into. The first bad key, length or member ends decoding with an error,
 * and the partly filled message is discarded.
 */
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <array>
#include <atomic>
#include <memory>

namespace ostrel::adapters::cqg {

namespace {

namespace pb = google::protobuf;
using pb::internal::WireFormatLite;

// A member of `ServerMsg`: its name, and the message an entry is read into (a new element
// of a repeated member; the present value of an optional one, so entries merge).
struct Member {
    int number;
    std::string_view name;
    pb::MessageLite* (*target)(ServerMsg&);
};

// Repeated members use `add_`, so two entries give two elements; single ones use `mutable_`, so a
// second entry reaches the same object. The numbers must agree with the envelope's schema, and one
// not listed here is skipped as unknown.
constexpr std::array<Member, 12> server_members{{
    {1, "information_reports", [](ServerMsg& m) -> pb::MessageLite* { return m.add_information_reports(); }},
    {2, "order_request_rejects", [](ServerMsg& m) -> pb::MessageLite* { return m.add_order_request_rejects(); }},
    {3, "trade_subscription_statuses",
     [](ServerMsg& m) -> pb::MessageLite* { return m.add_trade_subscription_statuses(); }},
    {4, "trade_snapshot_completions",
     [](ServerMsg& m) -> pb::MessageLite* { return m.add_trade_snapshot_completions(); }},
    {5, "order_statuses", [](ServerMsg& m) -> pb::MessageLite* { return m.add_order_statuses(); }},
    {8, "market_data_subscription_statuses",
     [](ServerMsg& m) -> pb::MessageLite* { return m.add_market_data_subscription_statuses(); }},
    {9, "real_time_market_data", [](ServerMsg& m) -> pb::MessageLite* { return m.add_real_time_market_data(); }},
    {100, "logon_result", [](ServerMsg& m) -> pb::MessageLite* { return m.mutable_logon_result(); }},
    {102, "logged_off", [](ServerMsg& m) -> pb::MessageLite* { return m.mutable_logged_off(); }},
    {104, "user_messages", [](ServerMsg& m) -> pb::MessageLite* { return m.add_user_messages(); }},
    {107, "ping", [](ServerMsg& m) -> pb::MessageLite* { return m.mutable_ping(); }},
    {108, "pong", [](ServerMsg& m) -> pb::MessageLite* { return m.mutable_pong(); }},
}};

const Member* member_of(std::uint64_t number) {
    for (const auto& member : server_members)
        if (static_cast<std::uint64_t>(member.number) == number) return &member;
    return nullptr;
}

EnvelopeError error(std::string_view where, std::string_view what) {
    return EnvelopeError{"ServerMsg" + (where.empty() ? std::string() : "." + std::string(where)) + ": " +
                         std::string(what)};
}

// Reads an entry's bytes, in place, into `target`: merged into what an earlier entry of an
// optional member left there. libprotobuf's flat-array parser bounds their nesting by its
// default limit.
bool read_member(pb::MessageLite& target, const std::uint8_t* bytes, int size) {
    // `ParsePartialFromArray` clears its target first, so reading straight in is right only while
    // the target holds nothing; otherwise the entry is parsed into a fresh message and merged.
    if (target.ByteSizeLong() == 0) return target.ParsePartialFromArray(bytes, size);
    std::unique_ptr<pb::MessageLite> entry(target.New());
    if (!entry->ParsePartialFromArray(bytes, size)) return false;
    target.CheckTypeAndMergeFrom(*entry);
    return true;
}

std::atomic<std::uint32_t> cqg_request_id{100};

}  // namespace

Result<std::string, EnvelopeError> encode_client_msg(const ClientMsg& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes)) return EnvelopeError{"ClientMsg: could not be encoded"};
    return bytes;
}

Result<ServerMsg, EnvelopeError> decode_server_msg(std::string_view bytes) {
    ServerMsg message;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    pb::io::CodedInputStream input(data, static_cast<int>(bytes.size()));
    input.PushLimit(static_cast<int>(bytes.size()));
    while (input.BytesUntilLimit() > 0) {
        std::uint64_t key = 0;
        if (!input.ReadVarint64(&key)) return error("", "truncated field key");
        // The key must fit 32 bits, as the cast for `SkipField` below would otherwise drop its
        // high bits.
        if (key > 0xFFFFFFFFu) return error("", "field key out of range");
        // The low three bits are the wire type, the rest the field number: key 10 gives type 2 and
        // number 1, `information_reports`; key 802 gives type 2 and number 100, `logon_result`.
        const auto wire_type = static_cast<int>(key & 7u);
        const auto number = key >> 3;
        if (number == 0) return error("", "field number 0");
        if (wire_type == 6 || wire_type == 7) return error("", "invalid wire type " + std::to_string(wire_type));
        const Member* member = member_of(number);
        if (member == nullptr) {
            if (!WireFormatLite::SkipField(&input, static_cast<std::uint32_t>(key)))
                return error("field " + std::to_string(number), "truncated unknown field");
            continue;
        }
        if (wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
            return error(member->name, "wire type " + std::to_string(wire_type) + " where a message was expected");
        std::uint32_t length = 0;
        // The announced length is checked against the bytes left before the parser is given it: 20
        // announced with 12 left fails here.
        if (!input.ReadVarint32(&length) || length > static_cast<std::uint32_t>(input.BytesUntilLimit()))
            return error(member->name, "truncated message");
        if (!read_member(*member->target(message), data + input.CurrentPosition(), static_cast<int>(length)))
            return error(member->name, "malformed message or nesting deeper than " +
                                           std::to_string(envelope_depth_limit) + " levels");
        // The member was parsed from the flat array, which does not move the stream, so its bytes
        // are stepped over here to reach the next key.
        input.Skip(static_cast<int>(length));
    }
    return message;
}

// Relaxed order is enough: the atomic addition alone gives concurrent callers different ids until
// the counter wraps, and no other data is published through it.
std::uint32_t next_request_id() { return cqg_request_id.fetch_add(1, std::memory_order_relaxed); }

}  // namespace ostrel::adapters::cqg
