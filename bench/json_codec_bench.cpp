// The wire codec against the JSON libraries people would otherwise reach for, on one
// market-data body (about 600 bytes of compact JSON, 23 members, one nested record).
//
// Every benchmark first does its work once outside the timed loop and checks the result,
// so a failing path is reported as an error instead of being timed. After the runs the
// ratios the codec is held to are printed with PASS or MISS; a miss does not fail the
// process, since timings depend on the machine.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps;

// ---------------------------------------------------------------------------------------
// The record and its body

struct MarketTick {
    std::string symbol;
    std::string exchange;
    std::string contract_key;
    std::string status;
    std::uint64_t exchange_time_ms = 0;
    std::uint64_t received_ms = 0;
    std::uint64_t sequence = 0;
    double bid = 0;
    double ask = 0;
    double last = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double prev_close = 0;
    double settlement = 0;
    // An empty optional is written as null rather than left out, because wire_members pairs these
    // three with Write::null_when_none; a missing key is accepted on reading as well.
    std::optional<double> implied_volatility;
    std::optional<double> underlying_price;
    std::optional<double> theo_price;
    std::int32_t bid_size = 0;
    std::int32_t ask_size = 0;
    std::int32_t last_size = 0;
    std::int32_t volume = 0;
    PipelineTimestamps latency;

    // Compares all fields, the doubles bit-exact in effect, so one wrong digit in a parsed price
    // makes a benchmark report an error. The sample prices are sums of powers of two
    // (6051.384765625 is 6051 + 197/512), so a correct reader has no rounding to excuse. A NaN
    // price would never compare equal.
    friend bool operator==(const MarketTick&, const MarketTick&) = default;

    static constexpr std::string_view wire_name = "MarketTick";
    // The tuple lists the members in the same order as the keys in body_text. The two writing
    // benchmarks of the codec compare their output with that body byte for byte, so a member
    // moved, added or renamed here needs the same change in the body, in expected_tick() and in
    // the hand-written mappings for the other libraries.
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = MarketTick;
        constexpr auto req = Read::required;
        constexpr auto opt = Read::optional;
        constexpr auto nul = Write::null_when_none;
        return std::tuple{
            member("symbol", &T::symbol, req),
            member("exchange", &T::exchange, req),
            member("contract_key", &T::contract_key, req),
            member("status", &T::status, req),
            member("exchange_time_ms", &T::exchange_time_ms, req),
            member("received_ms", &T::received_ms, req),
            member("sequence", &T::sequence, req),
            member("bid", &T::bid, req),
            member("ask", &T::ask, req),
            member("last", &T::last, req),
            member("open", &T::open, req),
            member("high", &T::high, req),
            member("low", &T::low, req),
            member("prev_close", &T::prev_close, req),
            member("settlement", &T::settlement, req),
            member("implied_volatility", &T::implied_volatility, opt, nul),
            member("underlying_price", &T::underlying_price, opt, nul),
            member("theo_price", &T::theo_price, opt, nul),
            member("bid_size", &T::bid_size, req),
            member("ask_size", &T::ask_size, req),
            member("last_size", &T::last_size, req),
            member("volume", &T::volume, req),
            member("latency", &T::latency, Read::defaulted),
        };
    }
};

// The body every benchmark reads, byte for byte what the codec writes for expected_tick():
// two optional prices null, a contract key with backslashes, four of the latency marks.
constexpr std::string_view body_text =
    R"({"symbol":"ESZ4","exchange":"CME","contract_key":"F.US.EP\\Z24\\FUT\\20241220","status":"trading",)"
    R"("exchange_time_ms":1733923200123,"received_ms":1733923200127,"sequence":884213377,"bid":6051.25,)"
    R"("ask":6051.5,"last":6051.5,"open":6032.75,"high":6058.0,"low":6027.25,"prev_close":6034.5,)"
    R"("settlement":6034.25,"implied_volatility":null,"underlying_price":null,"theo_price":6051.384765625,)"
    R"("bid_size":41,"ask_size":37,"last_size":2,"volume":1284411,"latency":{"zelk_received_ms":1733923200124,)"
    R"("sent_to_nats_ms":1733923200125,"backend_received_ms":1733923200126,"compute_finished_ms":1733923200127}})";

// Builds the record that body_text describes. implied_volatility and underlying_price are left
// unset to match the two nulls in the body, and the four latency marks not assigned here must be
// absent from its nested record. A change on either side alone makes the checks before the timed
// loops fail.
MarketTick expected_tick() {
    MarketTick t;
    t.symbol = "ESZ4";
    t.exchange = "CME";
    // The raw string holds single backslashes; the body has each one doubled as a JSON escape.
    // Comparing this field therefore also proves that a reader unescapes and a writer escapes.
    t.contract_key = R"(F.US.EP\Z24\FUT\20241220)";
    t.status = "trading";
    t.exchange_time_ms = 1733923200123;
    t.received_ms = 1733923200127;
    t.sequence = 884213377;
    t.bid = 6051.25;
    t.ask = 6051.5;
    t.last = 6051.5;
    t.open = 6032.75;
    t.high = 6058.0;
    t.low = 6027.25;
    t.prev_close = 6034.5;
    t.settlement = 6034.25;
    t.theo_price = 6051.384765625;
    t.bid_size = 41;
    t.ask_size = 37;
    t.last_size = 2;
    t.volume = 1284411;
    t.latency.zelk_received_ms = 1733923200124;
    t.latency.sent_to_nats_ms = 1733923200125;
    t.latency.backend_received_ms = 1733923200126;
    t.latency.compute_finished_ms = 1733923200127;
    return t;
}

// The record is built on the first call and then shared by reference, so calling this inside a
// timed loop costs a check and a return, not the construction of four strings.
const MarketTick& expected() {
    static const MarketTick t = expected_tick();
    return t;
}

// One shared std::string made from the literal on first use. The readers parse this same buffer or
// a padded copy of it, and its size is the byte count behind their throughput figures.
const std::string& body() {
    static const std::string b(body_text);
    return b;
}

// The latency marks by wire key, for the peers that fill the nested record by hand.
using Mark = std::optional<std::uint64_t> PipelineTimestamps::*;
// Pairs each key with a pointer to member, so one loop can read or write the marks as
// t.latency.*m. The keys view string literals with static lifetime, which lets the RapidJSON code
// refer to them without copying. A new mark must be added here, and the array size raised, before
// the hand-written mappings can see it.
constexpr std::array<std::pair<std::string_view, Mark>, 8> latency_marks{{
    {"zelk_received_ms", &PipelineTimestamps::zelk_received_ms},
    {"sent_to_nats_ms", &PipelineTimestamps::sent_to_nats_ms},
    {"backend_received_ms", &PipelineTimestamps::backend_received_ms},
    {"compute_started_ms", &PipelineTimestamps::compute_started_ms},
    {"compute_finished_ms", &PipelineTimestamps::compute_finished_ms},
    {"backend_emitted_ms", &PipelineTimestamps::backend_emitted_ms},
    {"frontend_received_ms", &PipelineTimestamps::frontend_received_ms},
    {"frontend_rendered_ms", &PipelineTimestamps::frontend_rendered_ms},
}};

// A linear search over eight entries that compares whole keys. An unknown key gives a null member
// pointer, which must be tested before it is applied to a record, as both callers do.
Mark find_mark(std::string_view key) {
    for (const auto& [k, m] : latency_marks)
        if (k == key) return m;
    return nullptr;
}

// A written text is right when the codec reads it back as the expected record.
bool reads_back(std::string_view text) {
    // Comparing records instead of bytes lets a peer order its members differently. The result is
    // tested before it is dereferenced, so a text the codec rejects simply counts as wrong.
    auto r = json::read_text<MarketTick>(text);
    return r && *r == expected();
}

// ---------------------------------------------------------------------------------------
// nlohmann::json

void nlohmann_to_record(const nlohmann::json& j, MarketTick& t) {
    // at() throws when a key is missing and get_to() throws when the type does not fit, so
    // required members need no checks here; the caller has to be ready for
    // nlohmann::json::exception. After a throw the record is only partly filled.
    j.at("symbol").get_to(t.symbol);
    j.at("exchange").get_to(t.exchange);
    j.at("contract_key").get_to(t.contract_key);
    j.at("status").get_to(t.status);
    j.at("exchange_time_ms").get_to(t.exchange_time_ms);
    j.at("received_ms").get_to(t.received_ms);
    j.at("sequence").get_to(t.sequence);
    j.at("bid").get_to(t.bid);
    j.at("ask").get_to(t.ask);
    j.at("last").get_to(t.last);
    j.at("open").get_to(t.open);
    j.at("high").get_to(t.high);
    j.at("low").get_to(t.low);
    j.at("prev_close").get_to(t.prev_close);
    j.at("settlement").get_to(t.settlement);
    // Treats a missing key and an explicit null alike, which matches the optional reading declared
    // in wire_members. The reset clears any value the record held before.
    auto optional_double = [&](const char* key, std::optional<double>& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) out.reset();
        else out = it->get<double>();
    };
    optional_double("implied_volatility", t.implied_volatility);
    optional_double("underlying_price", t.underlying_price);
    optional_double("theo_price", t.theo_price);
    j.at("bid_size").get_to(t.bid_size);
    j.at("ask_size").get_to(t.ask_size);
    j.at("last_size").get_to(t.last_size);
    j.at("volume").get_to(t.volume);
    // The nested record may be absent, in which case the marks stay as they were. Marks missing
    // from the object are not reset either, so the caller should pass a fresh record, as
    // nlohmann_typed does.
    if (auto lat = j.find("latency"); lat != j.end()) {
        // Keys not in latency_marks are skipped. A known key must hold a number: a null there
        // makes get() throw.
        for (const auto& [key, value] : lat->items())
            if (Mark m = find_mark(key)) t.latency.*m = value.get<std::uint64_t>();
    }
}

nlohmann::json nlohmann_from_record(const MarketTick& t) {
    // A default-constructed json is null, so an empty price is still written as a member with the
    // value null, just as the codec does it.
    auto optional_double = [](const std::optional<double>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json();
    };
    // Made an object explicitly, because a plain json starts as null and would be written as null
    // if no mark were set; this way it becomes {}.
    nlohmann::json latency = nlohmann::json::object();
    // Unset marks are left out instead of written as null, unlike the optional prices. For the
    // expected record this gives four members.
    for (const auto& [key, m] : latency_marks)
        if (t.latency.*m) latency[std::string(key)] = *(t.latency.*m);
    // nlohmann reads a braced list of pairs that each start with a string as an object. Its
    // default object type sorts the keys, so the dump starts with "ask" and not with "symbol", and
    // cannot be compared with the body as text.
    return nlohmann::json{
        {"symbol", t.symbol},
        {"exchange", t.exchange},
        {"contract_key", t.contract_key},
        {"status", t.status},
        {"exchange_time_ms", t.exchange_time_ms},
        {"received_ms", t.received_ms},
        {"sequence", t.sequence},
        {"bid", t.bid},
        {"ask", t.ask},
        {"last", t.last},
        {"open", t.open},
        {"high", t.high},
        {"low", t.low},
        {"prev_close", t.prev_close},
        {"settlement", t.settlement},
        {"implied_volatility", optional_double(t.implied_volatility)},
        {"underlying_price", optional_double(t.underlying_price)},
        {"theo_price", optional_double(t.theo_price)},
        {"bid_size", t.bid_size},
        {"ask_size", t.ask_size},
        {"last_size", t.last_size},
        {"volume", t.volume},
        {"latency", std::move(latency)},
    };
}

// ---------------------------------------------------------------------------------------
// RapidJSON

void rapidjson_from_record(const MarketTick& t, rapidjson::Document& d) {
    // Strings and member arrays of the tree live in the document's allocator, so the tree is valid
    // only as long as the document is.
    auto& a = d.GetAllocator();
    // Passing the allocator makes RapidJSON copy the characters, so the document does not depend
    // on the record staying alive. The length is given explicitly, so the text is not cut at an
    // embedded zero byte.
    auto text = [&](const std::string& s) {
        return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), a);
    };
    auto optional_double = [](const std::optional<double>& v) {
        return v ? rapidjson::Value(*v) : rapidjson::Value();
    };
    using rapidjson::StringRef;
    // A new Document is null, and AddMember requires an object, so this has to come first. The
    // keys below go in through StringRef, which stores only a pointer; that works because they are
    // literals.
    d.SetObject();
    d.AddMember(StringRef("symbol"), text(t.symbol), a);
    d.AddMember(StringRef("exchange"), text(t.exchange), a);
    d.AddMember(StringRef("contract_key"), text(t.contract_key), a);
    d.AddMember(StringRef("status"), text(t.status), a);
    d.AddMember(StringRef("exchange_time_ms"), rapidjson::Value(t.exchange_time_ms), a);
    d.AddMember(StringRef("received_ms"), rapidjson::Value(t.received_ms), a);
    d.AddMember(StringRef("sequence"), rapidjson::Value(t.sequence), a);
    d.AddMember(StringRef("bid"), rapidjson::Value(t.bid), a);
    d.AddMember(StringRef("ask"), rapidjson::Value(t.ask), a);
    d.AddMember(StringRef("last"), rapidjson::Value(t.last), a);
    d.AddMember(StringRef("open"), rapidjson::Value(t.open), a);
    d.AddMember(StringRef("high"), rapidjson::Value(t.high), a);
    d.AddMember(StringRef("low"), rapidjson::Value(t.low), a);
    d.AddMember(StringRef("prev_close"), rapidjson::Value(t.prev_close), a);
    d.AddMember(StringRef("settlement"), rapidjson::Value(t.settlement), a);
    d.AddMember(StringRef("implied_volatility"), optional_double(t.implied_volatility), a);
    d.AddMember(StringRef("underlying_price"), optional_double(t.underlying_price), a);
    d.AddMember(StringRef("theo_price"), optional_double(t.theo_price), a);
    d.AddMember(StringRef("bid_size"), rapidjson::Value(t.bid_size), a);
    d.AddMember(StringRef("ask_size"), rapidjson::Value(t.ask_size), a);
    d.AddMember(StringRef("last_size"), rapidjson::Value(t.last_size), a);
    d.AddMember(StringRef("volume"), rapidjson::Value(t.volume), a);
    rapidjson::Value latency(rapidjson::kObjectType);
    // Only marks that are set become members. The key is referenced, not copied, and its length
    // comes from the string_view in latency_marks.
    for (const auto& [key, m] : latency_marks)
        if (t.latency.*m)
            latency.AddMember(rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())),
                              rapidjson::Value(*(t.latency.*m)), a);
    // AddMember takes the value over by moving it and leaves latency null, so the marks must all
    // be added before this line.
    d.AddMember(StringRef("latency"), latency, a);
}

// ---------------------------------------------------------------------------------------
// simdjson on demand: every member into the record, in the order the body has them.

template <class T>
bool take(simdjson::simdjson_result<simdjson::ondemand::value> v, T& out) {
    // Picks the simdjson getter by the type of the destination field, at compile time. In all
    // branches get() returns an error code, where non-zero means failure; hence the tests that
    // return false on a true result and the negations that turn success into true.
    if constexpr (std::is_same_v<T, std::string>) {
        std::string_view s;
        if (v.get_string().get(s)) return false;
        // The view points into a buffer owned by the parser, which the next document reuses, so
        // the characters have to be copied into the record.
        out.assign(s);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return !v.get_double().get(out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return !v.get_uint64().get(out);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        // Read as 64 bits first and then range-checked, so 2147483648 is refused instead of
        // wrapping to a negative size. The error test stands first because i has no value when
        // get() fails.
        std::int64_t i;
        if (v.get_int64().get(i) || i < INT32_MIN || i > INT32_MAX) return false;
        out = static_cast<std::int32_t>(i);
        return true;
    } else {
        // Any field type not handled above stops the build here instead of being read as an
        // optional double.
        static_assert(std::is_same_v<T, std::optional<double>>);
        bool null = false;
        if (v.is_null().get(null)) return false;
        if (null) {
            out.reset();
            return true;
        }
        // emplace() creates the double first and get() then writes into it. If the value is not a
        // number, the optional is left holding 0 rather than empty, so a record must not be used
        // once take() has returned false.
        return !v.get_double().get(out.emplace());
    }
}

bool simdjson_to_record(simdjson::ondemand::parser& parser, const simdjson::padded_string& text, MarketTick& t) {
    simdjson::ondemand::document doc;
    simdjson::ondemand::object o;
    // The document and the values taken from it refer to both the parser and the padded text, so
    // both must outlive this call, and one parser can serve only one document at a time.
    if (parser.iterate(text).get(doc) || doc.get_object().get(o)) return false;
    // && evaluates from left to right, so the lookups run in the order of the keys in the body.
    // simdjson on demand moves forward through the text, and each lookup then finds its key next;
    // another order would still work, but would scan the object again and distort the timing. The
    // first failure ends the chain and leaves the remaining fields untouched.
    bool ok = take(o["symbol"], t.symbol) && take(o["exchange"], t.exchange) &&
              take(o["contract_key"], t.contract_key) && take(o["status"], t.status) &&
              take(o["exchange_time_ms"], t.exchange_time_ms) && take(o["received_ms"], t.received_ms) &&
              take(o["sequence"], t.sequence) && take(o["bid"], t.bid) && take(o["ask"], t.ask) &&
              take(o["last"], t.last) && take(o["open"], t.open) && take(o["high"], t.high) &&
              take(o["low"], t.low) && take(o["prev_close"], t.prev_close) &&
              take(o["settlement"], t.settlement) && take(o["implied_volatility"], t.implied_volatility) &&
              take(o["underlying_price"], t.underlying_price) && take(o["theo_price"], t.theo_price) &&
              take(o["bid_size"], t.bid_size) && take(o["ask_size"], t.ask_size) &&
              take(o["last_size"], t.last_size) && take(o["volume"], t.volume);
    if (!ok) return false;
    simdjson::ondemand::object latency;
    // Here the nested record is required: a missing or non-object latency fails the whole read,
    // whereas nlohmann_to_record accepts its absence.
    if (o["latency"].get_object().get(latency)) return false;
    for (auto field : latency) {
        std::string_view key;
        std::uint64_t value;
        // The key has to be taken before the value, because iteration on demand only moves
        // forward; || guarantees that order. The value is read even for a key that find_mark does
        // not know, so a value that is not an unsigned integer fails the read under any key.
        if (field.unescaped_key().get(key) || field.value().get_uint64().get(value)) return false;
        if (Mark m = find_mark(key)) t.latency.*m = value;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading

void read_bytes(benchmark::State& state) {
    // Called after the timed loop, when iterations() is the final count. The reported throughput
    // is measured in bytes of JSON input, for example 1000 iterations times the body size, which
    // makes the readers comparable with each other.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

void ours_read_text(benchmark::State& state) {
    auto once = json::read_text<MarketTick>(body());
    if (!once) return state.SkipWithError(once.error().full_text().c_str());
    if (*once != expected()) return state.SkipWithError("read a different record");
    for (auto _ : state) {
        auto r = json::read_text<MarketTick>(body());
        // Makes the result count as used, so the compiler cannot drop the parsing. The result is
        // created and destroyed inside the loop, so freeing its memory is part of the time.
        benchmark::DoNotOptimize(r);
    }
    read_bytes(state);
}

// Measures the two-step route: the text becomes a generic JSON value first and the record is then
// filled from that value. Set against ours_read_text, it shows what the intermediate value costs.
void ours_value_path(benchmark::State& state) {
    auto v = json::parse(body());
    if (!v) return state.SkipWithError(v.error().full_text().c_str());
    auto once = json::read_value<MarketTick>(*v);
    if (!once || *once != expected()) return state.SkipWithError("the value path read a different record");
    for (auto _ : state) {
        auto value = json::parse(body());
        // Dereferenced without a check, because the same unchanging body was parsed successfully
        // before the loop; a test here would only add to the time.
        auto r = json::read_value<MarketTick>(*value);
        benchmark::DoNotOptimize(r);
    }
    read_bytes(state);
}

void nlohmann_parse(benchmark::State& state) {
    // The last argument turns exceptions off, so a syntax error yields a discarded value that the
    // next line can test. The timed loop uses the default form, which throws.
    auto once = nlohmann::json::parse(body(), nullptr, false);
    if (once.is_discarded() || once.value("symbol", "") != expected().symbol)
        return state.SkipWithError("nlohmann did not parse the body");
    // Only building and freeing the generic tree is timed; no field is copied into a record.
    // nlohmann_typed includes that second step.
    for (auto _ : state) {
        auto j = nlohmann::json::parse(body());
        benchmark::DoNotOptimize(j);
    }
    read_bytes(state);
}

void nlohmann_typed(benchmark::State& state) {
    MarketTick once;
    // Catches syntax errors, missing keys and wrong types alike and turns them into a skipped
    // benchmark. The timed loop runs outside the try, since it repeats the very same work.
    try {
        nlohmann_to_record(nlohmann::json::parse(body()), once);
    } catch (const nlohmann::json::exception& e) {
        return state.SkipWithError(e.what());
    }
    if (once != expected()) return state.SkipWithError("nlohmann read a different record");
    for (auto _ : state) {
        // A fresh record for each round, so string allocations are timed every time and no latency
        // mark survives from the round before.
        MarketTick t;
        nlohmann_to_record(nlohmann::json::parse(body()), t);
        benchmark::DoNotOptimize(t);
    }
    read_bytes(state);
}

void rapidjson_parse(benchmark::State& state) {
    {
        // The inner scope frees this document before timing starts. Parse leaves the body
        // unchanged and copies strings as needed, so the shared buffer can be parsed again and
        // again.
        rapidjson::Document d;
        d.Parse(body().data(), body().size());
        // HasMember comes before the lookup, because operator[] on a missing key is an assertion
        // failure in RapidJSON, not an error value. contract_key is compared too, since its
        // backslashes show whether strings were unescaped.
        if (d.HasParseError() || !d.IsObject() || !d.HasMember("symbol") ||
            std::string_view(d["symbol"].GetString()) != expected().symbol ||
            std::string_view(d["contract_key"].GetString()) != expected().contract_key)
            return state.SkipWithError("RapidJSON did not parse the body");
    }
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(body().data(), body().size());
        benchmark::DoNotOptimize(d);
    }
    read_bytes(state);
}

void simdjson_dom(benchmark::State& state) {
    // The parser is created once and reused, so its internal buffers are normally allocated before
    // the timed loop. The elements it returns point into those buffers and are valid only until
    // its next parse.
    simdjson::dom::parser parser;
    // simdjson may read past the end of its input and needs spare bytes there. The padded copy is
    // made once, outside the loop, so it is not part of the measured time.
    const simdjson::padded_string text(body());
    simdjson::dom::element once;
    std::string_view symbol, contract_key;
    // Each get() reports failure as a true value and || stops at the first one, so the two views
    // are compared only after they have been filled.
    if (parser.parse(text).get(once) || once["symbol"].get_string().get(symbol) ||
        once["contract_key"].get_string().get(contract_key) || symbol != expected().symbol ||
        contract_key != expected().contract_key)
        return state.SkipWithError("simdjson did not parse the body");
    for (auto _ : state) {
        simdjson::dom::element e;
        auto error = parser.parse(text).get(e);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(e);
    }
    read_bytes(state);
}

void simdjson_ondemand_typed(benchmark::State& state) {
    // As in the DOM benchmark, the parser and the padded text are prepared once. What each round
    // times is the walk through the body plus filling a new record, which makes this the
    // like-for-like peer of ours_read_text.
    simdjson::ondemand::parser parser;
    const simdjson::padded_string text(body());
    MarketTick once;
    if (!simdjson_to_record(parser, text, once) || once != expected())
        return state.SkipWithError("simdjson read a different record");
    for (auto _ : state) {
        MarketTick t;
        bool ok = simdjson_to_record(parser, text, t);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(t);
    }
    read_bytes(state);
}

// ---------------------------------------------------------------------------------------
// Writing

void ours_append_text(benchmark::State& state) {
    std::string out;
    json::append_text(out, expected());
    // Compared as text, so member order, number format, nulls and escapes must all match the body,
    // not just the values.
    if (out != body()) return state.SkipWithError("the codec wrote a different text");
    for (auto _ : state) {
        // clear() drops the text but in practice keeps the capacity, so later rounds write into
        // memory that is already there. This is the difference from ours_write_text, which gets a
        // new string each time.
        out.clear();
        json::append_text(out, expected());
        // Exposing the buffer's address and then clobbering memory forces the written characters
        // to be treated as read, so the compiler cannot remove the writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void ours_write_text(benchmark::State& state) {
    std::string once = json::write_text(expected());
    if (once != body()) return state.SkipWithError("the codec wrote a different text");
    for (auto _ : state) {
        // A new string is returned and freed in each round, so its allocation is included in the
        // time.
        std::string out = json::write_text(expected());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * once.size()));
}

void nlohmann_dump(benchmark::State& state) {
    // The tree is built once, outside the loop. Only turning it into text is timed, not the
    // conversion from the record, which works in nlohmann's favour in the comparison with the
    // codec.
    const nlohmann::json j = nlohmann_from_record(expected());
    std::string once = j.dump();
    if (!reads_back(once)) return state.SkipWithError("nlohmann wrote a different record");
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * once.size()));
}

void rapidjson_writer(benchmark::State& state) {
    rapidjson::Document d;
    rapidjson_from_record(expected(), d);
    rapidjson::StringBuffer buffer;
    {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        d.Accept(w);
    }
    // Kept before the loop because the loop clears and refills the buffer. Each round writes the
    // same text, so this size holds for all of them.
    const std::size_t size = buffer.GetSize();
    if (!reads_back(std::string_view(buffer.GetString(), size)))
        return state.SkipWithError("RapidJSON wrote a different record");
    for (auto _ : state) {
        buffer.Clear();
        // A Writer accepts one complete root value and would need a reset before the next, so each
        // round makes a new one. The buffer itself is reused, as in ours_append_text.
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        d.Accept(w);
        benchmark::DoNotOptimize(buffer.GetString());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// ---------------------------------------------------------------------------------------
// Reporting

// The console output as usual, and the real time per operation of every benchmark kept
// for the ratio table. With repetitions the median is kept.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // The library calls this with batches of results. They are printed first and then stored under
    // the run name, which carries no suffix such as "_median", so single runs and aggregates of
    // one benchmark share a key.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // A failed benchmark leaves no entry, so ns() finds nothing and its rows in the table
            // say "not run".
            if (run.error_occurred) continue;
            std::string name = run.run_name.str();
            // The adjusted time is expressed in the run's own unit, and the multiplier is the
            // number of such units in a second. A run of 2.5 microseconds gives 2.5 * 1e9 / 1e6 =
            // 2500 ns.
            double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                // Mean, standard deviation and other aggregates are ignored.
                if (run.aggregate_name == "median") medians_[name] = ns;
            } else {
                // Reached when single runs are reported, for instance when the command line turns
                // off the aggregates-only default set in main.
                samples_[name].push_back(ns);
            }
        }
    }

    // Nanoseconds per operation, or nothing when the benchmark did not run or failed.
    std::optional<double> ns(const std::string& name) const {
        // The library's own median wins; the stored samples are used only when there is none, as
        // with a single repetition.
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) return std::nullopt;
        std::vector<double> v = it->second;
        // nth_element reorders its input, so it works on a copy and the method can stay const. For
        // an even count this takes the upper of the two middle values: 10, 12, 14 and 20 give 14.
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> samples_;
};

struct Ratio {
    const char* label;
    // Both names must equal the names registered in main, character for character; a mistyped one
    // is not an error but shows up as a "not run" row.
    const char* ours;
    const char* peer;
    double goal;  // peer time / our time must reach it; 0 for a figure without a goal
    double aim;   // 0 when there is no aim beyond the goal
};

void print_ratios(const RatioReporter& reporter) {
    // Each ratio is the peer's time divided by ours: above 1 means the codec is faster.
    const Ratio ratios[] = {
        {"typed read vs nlohmann parse", "read/ours_read_text", "read/nlohmann_parse", 5, 10},
        {"typed read vs simdjson on demand, typed", "read/ours_read_text", "read/simdjson_ondemand_typed", 0.33, 0},
        {"typed read vs simdjson DOM parse", "read/ours_read_text", "read/simdjson_dom", 0.33, 0},
        {"append_text vs nlohmann dump", "write/ours_append_text", "write/nlohmann_dump", 5, 0},
        {"write_text vs nlohmann dump", "write/ours_write_text", "write/nlohmann_dump", 5, 0},
        {"typed read vs nlohmann parse + get", "read/ours_read_text", "read/nlohmann_typed", 0, 0},
        {"typed read vs RapidJSON parse", "read/ours_read_text", "read/rapidjson_parse", 0, 0},
        {"value path vs typed read", "read/ours_read_text", "read/ours_value_path", 0, 0},
        {"append_text vs RapidJSON Writer", "write/ours_append_text", "write/rapidjson_writer", 0, 0},
    };
    std::printf("\nRatios (peer time / our time; above 1 means ours is faster), body %zu bytes\n", body().size());
    std::printf("%-42s %10s %10s %8s %8s  %s\n", "", "ours ns", "peer ns", "ratio", "goal", "");
    for (const auto& r : ratios) {
        auto ours = reporter.ns(r.ours);
        auto peer = reporter.ns(r.peer);
        // Happens when either side was filtered out on the command line or was skipped with an
        // error. The other rows are still printed.
        if (!ours || !peer) {
            std::printf("%-42s %10s %10s %8s %8s  %s\n", r.label, "-", "-", "-", "", "not run");
            continue;
        }
        // With 400 ns for ours and 2000 ns for the peer the ratio is 5: a goal of 5 passes, and an
        // aim of 10 reads "not yet".
        double ratio = *peer / *ours;
        char goal[16] = "";
        const char* verdict = "";
        if (r.goal > 0) {
            std::snprintf(goal, sizeof goal, ">=%.2g", r.goal);
            // The comparison uses the unrounded ratio, so 4.996 is printed as 5.00x and still
            // counts as a MISS against a goal of 5.
            verdict = ratio >= r.goal ? "PASS" : "MISS";
        }
        std::printf("%-42s %10.1f %10.1f %7.2fx %8s  %s", r.label, *ours, *peer, ratio, goal, verdict);
        if (r.aim > 0) std::printf(" (aim %.0fx: %s)", r.aim, ratio >= r.aim ? "reached" : "not yet");
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The part before the slash groups the benchmarks, so a filter can select all readers or all
    // writers. The full names are also the keys print_ratios looks up, so a rename must be made in
    // both places.
    benchmark::RegisterBenchmark("read/ours_read_text", ours_read_text);
    benchmark::RegisterBenchmark("read/ours_value_path", ours_value_path);
    benchmark::RegisterBenchmark("read/nlohmann_parse", nlohmann_parse);
    benchmark::RegisterBenchmark("read/nlohmann_typed", nlohmann_typed);
    benchmark::RegisterBenchmark("read/rapidjson_parse", rapidjson_parse);
    benchmark::RegisterBenchmark("read/simdjson_dom", simdjson_dom);
    benchmark::RegisterBenchmark("read/simdjson_ondemand_typed", simdjson_ondemand_typed);
    benchmark::RegisterBenchmark("write/ours_append_text", ours_append_text);
    benchmark::RegisterBenchmark("write/ours_write_text", ours_write_text);
    benchmark::RegisterBenchmark("write/nlohmann_dump", nlohmann_dump);
    benchmark::RegisterBenchmark("write/rapidjson_writer", rapidjson_writer);

    // The machine's clock may change speed during a run, which would skew ratios between
    // benchmarks run seconds apart: by default every benchmark runs in short repetitions,
    // interleaved in random order, and the ratios use the medians. Flags given on the
    // command line come later and win.
    std::vector<std::string> args{argv[0], "--benchmark_repetitions=9", "--benchmark_min_time=0.1",
                                  "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_report_aggregates_only=true"};
    // argv[0] is already the first element, so copying starts at argv + 1.
    args.insert(args.end(), argv + 1, argv + argc);
    std::vector<char*> arg_pointers;
    // Initialize takes an array of mutable char pointers. These point into the strings of args, so
    // args must not be changed or destroyed while they are in use.
    for (auto& a : args) arg_pointers.push_back(a.data());
    int arg_count = static_cast<int>(arg_pointers.size());
    // Removes the flags it recognises from the array and lowers arg_count to match; whatever is
    // left over is reported by the next call and ends the program with 1.
    benchmark::Initialize(&arg_count, arg_pointers.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, arg_pointers.data())) return 1;
    // Colour codes are used only when standard output is a terminal, so output sent to a file or a
    // pipe stays plain text.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Must follow the run, since the reporter collects its figures while the benchmarks execute.
    print_ratios(reporter);
    return 0;
}
