// The Zelk adapter's hot paths, per message, against nlohmann-json doing the same mapping
// on the same texts:
//   - a pushed "MarketDataPrice" frame to its price event body (decimal places of the raw
//     prices, typed read, exact-decimal change, latency marks, write);
//   - a pushed 10-level "MarketDataDOMPrice" frame to its depth event body;
//   - an outright add request's NATS body to its WebSocket command frame (read, four code
//     look-ups, sorted data object, frame).
// The same again on the worker's whole road, with a nats-server of its own: pushed frames
// through the session's router, the record handlers and the ordered publisher onto NATS
// (the peer: nlohmann's mapping handed to the same publisher), and an outright add from
// its NATS message through the request handler to the frame on the session's command
// channel and the acknowledgement on NATS (the peer: nlohmann reading, mapping and
// writing the frame and the acknowledgement, on the same channel and client). These
// count the CPU time of every thread of the process, so their rates are per core.
// Goals: at least 5 times nlohmann's speed on each, and at least 300,000 price frames per
// second on one core. The load average is printed before and after: the machine is shared.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/peer_ratios.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/float_form.hpp"
#include "shared/utils/decimal_calc.hpp"
#include "shared/utils/white_space.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/adapters/zelk/domain/float_text.hpp"
#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/outright_order_ops.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/record_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/request_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_router.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace json = vozira_shared::json;
namespace adapters = ostrel::adapters;
namespace zelk = ostrel::adapters::zelk;
namespace wire = vozira_shared::nats::nats_payload::ostrel;
namespace order_enums = vozira_shared::nats::nats_payload::order_enums;
using ojson = nlohmann::ordered_json;

// Times three message conversions twice over: as bare function calls, and on the road through a
// NATS client. Both sides read the same texts, built once from fixed seeds. PushedRoad sends
// frames through a router and an event publisher, whose publishes CountingNats counts so that a
// batch can be waited for; the peer enters at the publisher. RequestRoad runs handler coroutines
// on its own io_context and empties the command channel itself. main first compares the two sides'
// texts, stops if they differ, and otherwise runs the benchmarks in pairs.
constexpr std::string_view request_guid = "0b6f1a52-4c8e-4f3e-9a51-2f7d3c9e8a10";

// A constant instead of the real time: the latency marks are part of the written text, so a moving
// clock would make same_outputs() find differences. Our side receives it as a function, the peer
// calls it directly.
std::uint64_t clock_ms() { return 1765000000123; }

// Code to label, for example "3" to "GTC Limit". A label that a request yields and that is absent
// here makes the peer's code_of() throw.
zelk::EnumMappings mappings() {
    zelk::EnumMappings m;
    m.order_side = {{"1", "Buy"}, {"2", "Sell"}};
    m.order_type = {{"1", "Market"}, {"2", "Limit"}, {"3", "GTC Limit"}, {"4", "GTD Limit"}, {"5", "Stop"},
                    {"6", "GTC Stop"}, {"8", "Stop Limit"}, {"9", "GTC Stop Limit"}, {"20", "TWAP"}};
    m.open_close = {{"0", "Open"}, {"1", "Close"}, {"2", "Close Today"}};
    m.hedge_flag = {{"1", "Speculate"}, {"2", "Hedge"}};
    return m;
}

const zelk::ZelkEnumCodes& codes() {
    // Built on the first call, which same_outputs() makes before the benchmarks start, so building
    // the tables is not part of a timed loop. Both sides look codes up in this one object.
    static const zelk::ZelkEnumCodes c(mappings());
    return c;
}

// ---------------------------------------------------------------------------------------
// The texts: 256 of each kind, prices moving around 5000.

std::vector<std::string> price_frames() {
    // A fixed seed gives the same 256 frames in each run, so figures from different runs come from
    // the same texts.
    std::mt19937_64 rng(7);
    std::vector<std::string> frames;
    for (int i = 0; i < 256; ++i) {
        // The remainder is divided as a double, which keeps quarter steps: 1234 gives 308.5 and so
        // 5308.5. The range is 5000 to 5999.75, and quarters are exact in binary.
        double last = 5000 + static_cast<double>(rng() % 4000) / 4;
        char text[1024];
        // The last and bid prices are written as quoted strings and the offer as a bare number, so
        // both ways of reading a price are exercised. The double backslashes are JSON escapes: the
        // contract id itself has single ones.
        std::snprintf(text, sizeof text,
                      R"({"type":"MarketDataPrice","response_code":0,"result":{"contract_id":"SHFE\\ag\\202601",)"
                      R"("instrument_status_value":0,"last":{"p":"%.2f","v":%d},"bid":{"p":"%.2f","v":12},)"
                      R"("offer":{"p":%.2f,"v":7},"max":{"p":5600.0,"v":0},"min":{"p":4600.0},"o":5100.0,"c":5120.0,)"
                      R"("h":5130.5,"l":5090.0,"prev_sett":5110.5,"sett":5121.0,"vol":%d,)"
                      R"("timestamp":"2026-01-03T09:30:01.123Z","tradeday":"20260103","open_interest":98765}})",
                      last, static_cast<int>(rng() % 50), last - 0.25, last + 0.25, static_cast<int>(100000 + i));
        frames.emplace_back(text);
    }
    return frames;
}

std::vector<std::string> depth_frames() {
    std::mt19937_64 rng(11);
    std::vector<std::string> frames;
    for (int i = 0; i < 256; ++i) {
        double best = 5000 + static_cast<double>(rng() % 4000) / 4;
        std::string text = R"({"type":"MarketDataDOMPrice","response_code":0,"result":{"contract_id":"SHFE\\ag\\202601",)";
        for (const char* side : {"bid_dom", "offer_dom"}) {
            text += std::string("\"") + side + "\":[";
            for (int level = 0; level < 10; ++level) {
                // Bids step down from the best price and offers step up from a quarter above it:
                // with 5100 the bids run from 5100 to 5097.75 and the offers from 5100.25 to
                // 5102.5.
                double p = side[0] == 'b' ? best - level * 0.25 : best + 0.25 + level * 0.25;
                // to_string writes six decimals, as in "5097.750000", and the first seven
                // characters keep "5097.75". This needs four digits before the point, which holds
                // here: the prices lie between 4997.75 and 6002.25.
                text += (level ? "," : "") + std::string(R"({"p":)") + std::to_string(p).substr(0, 7) +
                        R"(,"v":)" + std::to_string(rng() % 500 + 1) + "}";
            }
            // The comma can follow both sides because the id members come after them.
            text += "],";
        }
        text += R"("last_incremental_price_id":0,"incremental_price_id":)" + std::to_string(1000 + i) + "}}";
        frames.push_back(std::move(text));
    }
    return frames;
}

std::vector<std::string> outright_adds() {
    std::mt19937_64 rng(13);
    std::vector<std::string> bodies;
    for (int i = 0; i < 256; ++i) {
        wire::NewOutrightOrder o;
        o.trader_account = "ACC1";
        o.exchange_name = "SHFE";
        o.contract_name = "ag";
        o.contract_date = "202601";
        // Every eighth order, starting with the first, is a market order: 32 of the 256. The
        // remainders by 3 and 2 below vary independently of it, so types, times in force and sides
        // appear in many combinations.
        o.order_type = i % 8 ? order_enums::OrderType::Limit : order_enums::OrderType::Market;
        o.time_in_force = i % 3 ? order_enums::TimeInForce::Day : order_enums::TimeInForce::Gtc;
        o.order_side = i % 2 ? order_enums::CanonicalOrderSide::Buy : order_enums::CanonicalOrderSide::Sell;
        o.lots = static_cast<std::int32_t>(rng() % 20 + 1);
        o.price1 = 5000 + static_cast<double>(rng() % 4000) / 4;
        o.open_close = order_enums::CanonicalOpenClose::Open;
        o.hedge_flag = order_enums::CanonicalHedgeFlag::Speculate;
        // The index makes the id different in each of the 256 bodies.
        o.client_order_id = "trader|" + std::to_string(1765000000000 + i);
        o.remarks = "ladder";
        // Written by the project's own codec, so the peer has to find its members under the names
        // that codec gives them: action, action_type and payload.
        bodies.push_back(json::write_text(wire::OutrightOrderRequest{wire::OutrightOrderAction{o}}));
    }
    return bodies;
}

// The static is filled on the first call and later calls return the same vector. same_outputs()
// makes that first call before the benchmarks run, so the generating is not timed.
const std::vector<std::string>& all_prices() {
    static const auto frames = price_frames();
    return frames;
}
const std::vector<std::string>& all_depths() {
    static const auto frames = depth_frames();
    return frames;
}
const std::vector<std::string>& all_adds() {
    static const auto bodies = outright_adds();
    return bodies;
}

// ---------------------------------------------------------------------------------------
// Ours

void BM_OursPriceFrame(benchmark::State& state) {
    const auto& frames = all_prices();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after 256 texts, so the loop keeps changing its input instead of parsing
        // one text again and again.
        auto frame = zelk::ZelkDocument::parse(frames[i++ % frames.size()], zelk::ResultCheck::with_its_record);
        auto payload = zelk::price_event_payload(*frame, clock_ms);
        benchmark::DoNotOptimize(payload);
    }
    // Gives the items_per_second counter, the figure main names for comparing the two sides.
    state.SetItemsProcessed(state.iterations());
}

void BM_OursDepthFrame(benchmark::State& state) {
    const auto& frames = all_depths();
    std::size_t i = 0;
    for (auto _ : state) {
        auto frame = zelk::ZelkDocument::parse(frames[i++ % frames.size()], zelk::ResultCheck::with_its_record);
        auto payload = zelk::depth_event_payload(*frame, clock_ms);
        benchmark::DoNotOptimize(payload);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OursOutrightAdd(benchmark::State& state) {
    const auto& bodies = all_adds();
    std::size_t i = 0;
    for (auto _ : state) {
        // The id is a constant so that this frame can equal the peer's, which uses the same one by
        // default.
        auto command = zelk::outright_order_command(codes(), bodies[i++ % bodies.size()], request_guid);
        benchmark::DoNotOptimize(command);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------
// nlohmann-json doing the same mapping: the same rules, the same code tables, the same
// exact-decimal change and float text, its own reading and writing.

std::optional<std::uint8_t> places_of(std::string text) {
    auto value = zelk::read_float_text(text);
    if (text.empty() || !value || !std::isfinite(*value)) return std::nullopt;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Tested before the point, so a text with a negative exponent is answered by the exponent
    // alone.
    if (auto e = text.find("e-"); e != std::string::npos) return static_cast<std::uint8_t>(std::stoi(text.substr(e + 2)));
    // Length 7 and point at 4 give 7 - 4 - 1 = 2 for "5308.50". The cap at 255 keeps the count
    // within the one byte returned.
    if (auto point = text.find('.'); point != std::string::npos)
        return static_cast<std::uint8_t>(std::min<std::size_t>(text.size() - point - 1, 255));
    return std::nullopt;
}

// A quoted price is counted on its own text. A floating number no longer has its original text
// after parsing, so it is written out again first and counted on that. An integer such as 5300
// gives no places.
std::optional<std::uint8_t> raw_places(const nlohmann::json& p) {
    if (p.is_string()) return places_of(std::string(vozira_shared::utils::trim_white_space(p.get_ref<const std::string&>())));
    if (p.is_number_float()) {
        std::string text;
        json::append_float_form(text, p.get<double>());
        return places_of(text);
    }
    return std::nullopt;
}

// A missing, null or blank price is no price, while a string that holds anything but a finite
// number throws. A value that is neither number nor string throws too, from get_ref.
std::optional<double> level_price(const nlohmann::json& level) {
    auto p = level.find("p");
    if (p == level.end() || p->is_null()) return std::nullopt;
    if (p->is_number()) return p->get<double>();
    std::string_view trimmed = vozira_shared::utils::trim_white_space(p->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    auto value = zelk::read_float_text(trimmed);
    if (!value || !std::isfinite(*value)) throw std::runtime_error("expected finite string price");
    return value;
}

// A missing member and a null one both become null, so the output still carries the member. T also
// decides how the number is written: read as double, 5100 comes out as 5100.0.
template <class T>
ojson optional_number(const nlohmann::json& o, const char* key) {
    auto found = o.find(key);
    if (found == o.end() || found->is_null()) return nullptr;
    return found->get<T>();
}

// The first letter of member picks the reading: "p" goes through level_price(), which accepts
// quoted prices, and anything else reads "v" as an unsigned integer. A missing level gives null.
ojson level_member(const nlohmann::json& o, const char* level, const char* member) {
    auto found = o.find(level);
    if (found == o.end() || found->is_null()) return nullptr;
    if (member[0] == 'p') {
        auto p = level_price(*found);
        return p ? ojson(*p) : ojson(nullptr);
    }
    return optional_number<std::uint64_t>(*found, "v");
}

std::string nlohmann_price(const std::string& text) {
    auto message = nlohmann::json::parse(text);
    // Checked before the result is touched, so a rejected message ends here with an exception.
    if (message.at("response_code").get<std::int64_t>() != 0) throw std::runtime_error("rejected");
    const auto& r = message.at("result");
    std::optional<std::uint8_t> decimals;
    // Keeps the largest count among the three levels. With a last price of "5308.50" it is at
    // least 2, even if the bare offer shows fewer places.
    for (const char* level : {"last", "bid", "offer"}) {
        auto found = r.find(level);
        if (found == r.end() || !found->is_object() || !found->contains("p")) continue;
        auto places = raw_places(found->at("p"));
        if (places && (!decimals || *places > *decimals)) decimals = places;
    }
    ojson last = level_member(r, "last", "p");
    ojson prev = optional_number<double>(r, "prev_sett");
    double change = 0;
    // Needs both prices, otherwise the change stays 0. A last price of 5308.5 against 5110.5 gives
    // 198. The shared decimal helper is called here so that this step follows the same arithmetic
    // as our side.
    if (!last.is_null() && !prev.is_null())
        change = *vozira_shared::utils::safe_decimal_calc_float_api(vozira_shared::utils::DecimalOperation::subtract,
                                                                    last.get<double>(), prev.get<double>(), 0.0);
    ojson status = optional_number<std::int32_t>(r, "instrument_status_value");
    // An ordered object writes its members in the order they were first assigned, and
    // same_outputs() compares whole texts. Moving, adding or dropping a line below therefore makes
    // the check fail.
    ojson price;
    price["contract_id"] = r.at("contract_id").get<std::string>();
    price["latency"] = {{"zelk_received_ms", clock_ms()}, {"sent_to_nats_ms", clock_ms()}};
    // A missing last price becomes 0.0 here, unlike the bid and offer prices below, which stay
    // null.
    price["last_price"] = last.is_null() ? 0.0 : last.get<double>();
    price["change"] = change;
    price["volume"] = r.value("vol", std::uint64_t{0});
    price["last_vol"] = level_member(r, "last", "v");
    price["bid_price"] = level_member(r, "bid", "p");
    price["offer_price"] = level_member(r, "offer", "p");
    price["bid_volume"] = level_member(r, "bid", "v");
    price["offer_volume"] = level_member(r, "offer", "v");
    price["open"] = optional_number<double>(r, "o");
    price["close"] = optional_number<double>(r, "c");
    price["high"] = optional_number<double>(r, "h");
    price["low"] = optional_number<double>(r, "l");
    price["limit_up"] = level_member(r, "max", "p");
    price["limit_down"] = level_member(r, "min", "p");
    price["prev_settlement"] = prev;
    price["settlement"] = optional_number<double>(r, "sett");
    price["open_interest"] = optional_number<std::uint64_t>(r, "open_interest");
    // Asked with contains first because the const subscript of nlohmann must not be used with a
    // key that is absent.
    price["trading_day"] = r.contains("tradeday") ? ojson(r["tradeday"]) : ojson(nullptr);
    price["timestamp"] = r.contains("timestamp") ? ojson(r["timestamp"]) : ojson(nullptr);
    price["instrument_status_value"] = status;
    // True for status 0 and null for anything else, a missing status included; it is never false.
    price["instrument_status"] = !status.is_null() && status.get<std::int32_t>() == 0 ? ojson(true) : ojson(nullptr);
    ojson envelope;
    envelope["price"] = std::move(price);
    // Left out altogether when no level gave a count, not written as null.
    if (decimals) envelope["price_decimals"] = *decimals;
    return envelope.dump();
}

std::string nlohmann_depth(const std::string& text) {
    auto message = nlohmann::json::parse(text);
    if (message.at("response_code").get<std::int64_t>() != 0) throw std::runtime_error("rejected");
    const auto& r = message.at("result");
    // A side that is absent gives an empty array, and a level without "v" or "p" gets 0 or 0.0.
    // The volume comes before the price because the texts are compared as written.
    auto levels = [&](const char* side) {
        ojson out = ojson::array();
        auto found = r.find(side);
        if (found == r.end()) return out;
        for (const auto& level : *found)
            out.push_back({{"v", level.value("v", std::uint64_t{0})}, {"p", level.value("p", 0.0)}});
        return out;
    };
    // The alias is tried only if the first spelling is absent. Null, or neither spelling present,
    // gives 0.
    auto id = [&](const char* key, const char* alias) {
        auto found = r.find(key);
        if (found == r.end()) found = r.find(alias);
        return found == r.end() || found->is_null() ? std::uint64_t{0} : found->get<std::uint64_t>();
    };
    ojson depth;
    depth["contract_id"] = r.at("contract_id").get<std::string>();
    depth["latency"] = {{"zelk_received_ms", clock_ms()}, {"sent_to_nats_ms", clock_ms()}};
    depth["bid_dom"] = levels("bid_dom");
    depth["offer_dom"] = levels("offer_dom");
    depth["last_incremental_price_id"] = id("last_incremental_price_id", "last_incremental_price_ID");
    depth["incremental_price_id"] = id("incremental_price_id", "incremental_price_ID");
    return depth.dump();
}

// The position of the text in the codec's table becomes the enumerator, so this holds only while
// the table lists the values in the enumeration's order, counted from 0. A text that is not in the
// table throws.
template <class E>
E enum_of(const nlohmann::json& v) {
    const auto& wire_strings = json::Codec<E>::table.wire;
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < wire_strings.size(); ++i)
        if (wire_strings[i] == s) return static_cast<E>(i);
    throw std::runtime_error("unknown variant");
}

// Turns a missing label into an exception, so an unmapped order never reaches the frame.
std::int32_t code_of(std::string_view table, std::string_view label) {
    auto code = codes().canonical_to_code(table, label);
    if (!code) throw std::runtime_error("unmapped");
    return *code;
}

// The default id serves the bare benchmark and the comparison of outputs, where both sides need
// the same one. The road through NATS passes a new id for each request.
std::string nlohmann_outright_add(std::string_view body, std::string_view guid = request_guid) {
    auto request = nlohmann::json::parse(body);
    const auto& action = request.at("action");
    if (action.at("action_type") != "add") throw std::runtime_error("not an add");
    const auto& o = action.at("payload");
    auto type = enum_of<order_enums::OrderType>(o.at("order_type"));
    auto tif = enum_of<order_enums::TimeInForce>(o.at("time_in_force"));
    bool market = type == order_enums::OrderType::Market;
    // An absent member becomes null and stays in the frame. The contains test comes first because
    // the const subscript must not meet a missing key.
    auto optional_text = [&](const char* key) { return o.contains(key) ? o[key] : nlohmann::json(nullptr); };
    nlohmann::json data;  // sorted by key, as the back-end wants
    data["trader_account"] = o.at("trader_account");
    data["exchange_name"] = o.at("exchange_name");
    data["contract_name"] = o.at("contract_name");
    data["contract_date"] = o.at("contract_date");
    // Two fields fold into one label and then one code: the label "GTC Limit", for example, stands
    // for 3 in the table.
    data["order_type"] = code_of("order_type", zelk::compose_canonical_order_type_for_zelk(type, tif));
    data["order_side"] = code_of("order_side", o.at("order_side").get_ref<const std::string&>());
    data["lots"] = o.at("lots").get<std::int32_t>();
    data["open_close"] = code_of("open_close", o.at("open_close").get_ref<const std::string&>());
    data["hedge_flag"] = code_of("hedge_flag", o.at("hedge_flag").get_ref<const std::string&>());
    data["client_order_id"] = o.at("client_order_id");
    // For a market order the test stops at the first half, so the member is not even read and the
    // value is false.
    data["is_fixed_price"] = !market && o.at("is_fixed_price").get<bool>();
    data["remarks"] = optional_text("remarks");
    data["order_reference"] = optional_text("order_reference");
    data["c_book"] = optional_text("c_book");
    data["c_strategy"] = optional_text("c_strategy");
    // A market order's frame has neither price member. For the others price1 is required and
    // throws if missing, while price2 may be null.
    if (!market) {
        data["price1"] = o.at("price1").get<double>();
        data["price2"] = optional_text("price2");
    }
    // This object type sorts its keys, so the order of the assignments above does not show in the
    // text, unlike in the two event mappings.
    nlohmann::json frame{{"data", std::move(data)}, {"event", "user:trade_order:outright:add"},
                         {"request_guid", guid}};
    return frame.dump();
}

void BM_NlohmannPriceFrame(benchmark::State& state) {
    const auto& frames = all_prices();
    std::size_t i = 0;
    // The same texts and the same walk through them as on our side, so only the mapping differs.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann_price(frames[i++ % frames.size()]));
    state.SetItemsProcessed(state.iterations());
}

void BM_NlohmannDepthFrame(benchmark::State& state) {
    const auto& frames = all_depths();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann_depth(frames[i++ % frames.size()]));
    state.SetItemsProcessed(state.iterations());
}

void BM_NlohmannOutrightAdd(benchmark::State& state) {
    const auto& bodies = all_adds();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann_outright_add(bodies[i++ % bodies.size()]));
    state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------
// The worker's whole road, on a nats-server of the benchmark's own.

namespace asio = boost::asio;

// Must not exceed the 256 texts of each kind: the benchmarks below index the frames directly with
// the position in the batch, without wrapping.
constexpr int batch = 256;  // frames routed, then waited for on NATS, per iteration

// The publisher's NATS client with a count of what it put on NATS, to wait for.
class CountingNats {
    vk_test::NatsServer server_;  // first: the client connects to it

public:
    vozira_shared::nats::NatsClient client = vozira_shared::nats::NatsClient::connect(server_.url(), {}).value();

    // The returned function holds a pointer to this object, which must therefore stay where it is
    // for as long as the publisher uses the road.
    adapters::PublishRoad road() {
        auto inner = adapters::nats_publish(client);
        return {[this, publish = inner.publish](std::string_view subject, std::string_view payload) {
                    auto published = publish(subject, payload);
                    // Locked only after the publish has returned, so the lock does not cover the
                    // client's work. The count goes up whatever the result was, so a refused
                    // publish does not leave wait_for() hanging.
                    std::lock_guard lock(mutex_);
                    ++published_;
                    changed_.notify_all();
                    return published;
                },
                inner.send_now};
    }
    // total is the running count since the start, not a number of further messages. The condition
    // is checked under the lock before sleeping, so a publish that finished earlier is not missed.
    void wait_for(std::uint64_t total) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return published_ >= total; });
    }
    std::uint64_t published() {
        std::lock_guard lock(mutex_);
        return published_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t published_ = 0;
};

struct PushedRoad {
    // The members are built in the order written, and later ones use earlier ones: the publisher
    // needs nats and the pool, and the router needs the publisher and the subjects.
    CountingNats nats;
    asio::thread_pool publishing{1};
    adapters::EventPublisher events{nats.road(), publishing.get_executor()};
    vozira_shared::nats::BrokerSubjects subjects{
        vozira_shared::nats::SubjectBuilder::create("broker", "zelk", "default").value()};
    zelk::MessageRouter router =
        zelk::build_zelk_ws_handlers({{}, {}, zelk::build_record_handlers(events, subjects, {}), publishing.get_executor(), {}});
    // These two topics serve the peer, which publishes its text on them directly and so does not
    // pass through the router.
    adapters::Topic price_topic = adapters::EventPublisher::topic(subjects.market_data_price_events(), "price");
    adapters::Topic depth_topic = adapters::EventPublisher::topic(subjects.market_data_dom_price_events(), "depth");
};

PushedRoad& pushed_road() {
    static auto* road = new PushedRoad();  // kept to the end: its task outlives the benchmarks
    return *road;
}

// Hands on `batch` frames at a time, each batch waited for on NATS.
template <class HandOn>
void in_batches_to_nats(benchmark::State& state, HandOn hand_on) {
    auto& road = pushed_road();
    for (auto _ : state) {
        // Read before the batch is handed on. The previous round waited for its own target, so
        // nothing of it is outstanding: a count of 512 makes the target 768. This relies on one
        // publish per frame; with fewer the wait would not end.
        auto target = road.nats.published() + batch;
        for (int i = 0; i < batch; ++i) hand_on(road, static_cast<std::size_t>(i));
        road.nats.wait_for(target);
    }
    // One iteration stands for 256 messages, so the rate is per frame and not per batch.
    state.SetItemsProcessed(state.iterations() * batch);
}

void routed(PushedRoad& road, const std::string& frame) {
    // Wrapped as a text message, the form the router takes. The peer's side has no such step.
    auto result = road.router(ostrel::ws::WsMessage{ostrel::ws::WsMessage::Kind::text, frame});
    benchmark::DoNotOptimize(result);
}

void BM_OursPriceFrameToNats(benchmark::State& state) {
    in_batches_to_nats(state, [](PushedRoad& road, std::size_t i) { routed(road, all_prices()[i]); });
}

void BM_NlohmannPriceFrameToNats(benchmark::State& state) {
    in_batches_to_nats(state, [](PushedRoad& road, std::size_t i) {
        // The mapping runs on this thread and the text goes to the same publisher as ours, so the
        // two sides share the cost of publishing and differ in what comes before it.
        road.events.publish(road.price_topic, nlohmann_price(all_prices()[i]));
    });
}

void BM_OursDepthFrameToNats(benchmark::State& state) {
    in_batches_to_nats(state, [](PushedRoad& road, std::size_t i) { routed(road, all_depths()[i]); });
}

void BM_NlohmannDepthFrameToNats(benchmark::State& state) {
    in_batches_to_nats(state, [](PushedRoad& road, std::size_t i) {
        road.events.publish(road.depth_topic, nlohmann_depth(all_depths()[i]));
    });
}

// An authenticated session's command channel, emptied by the benchmark itself.
struct RequestRoad {
    CountingNats nats;
    // Declared before the channel, which is created on its executor.
    asio::io_context io;
    std::pair<ostrel::runtime::UnboundedSender<ostrel::ws::WsCommand>, ostrel::runtime::UnboundedReceiver<ostrel::ws::WsCommand>>
        channel = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(io.get_executor());

    // These settings are not members of this object but state shared by the process, which the
    // handlers read. They must be in place before the first request, or the handler has no channel
    // to send on and no authenticated session.
    RequestRoad() {
        zelk::state::set_enum_mappings(mappings());
        ostrel::state::set_ws_command_sender(channel.first);
        ostrel::state::set_ws_session_authenticated(true);
    }

    static vozira_shared::nats::NatsMessage message(const std::string& body) {
        natsMsg* msg = nullptr;
        // Made by hand instead of received, so the timing has no request trip through the server.
        // The reply subject is where the acknowledgement is published. The C client takes the
        // length as an int.
        natsMsg_Create(&msg, "broker.zelk.default.outright-order.ops.req", "_INBOX.bench", body.data(),
                       static_cast<int>(body.size()));
        return vozira_shared::nats::NatsMessage(msg);
    }

    // Runs one handling to its end on this thread, as a request's task does.
    static asio::awaitable<void> to_end(asio::awaitable<ostrel::service::HandlerResult> task) {
        auto handled = co_await std::move(task);
        // Turns an error result into an exception, which reaches the completion function in
        // handle() and from there the caller.
        if (!handled) throw std::runtime_error(handled.error().text);
    }
    // The session's part too: each frame taken off the channel is written at once.
    void handle(asio::awaitable<ostrel::service::HandlerResult> task) {
        bool done = false;
        // The completion function runs inside poll() below, so what it rethrows leaves handle()
        // and ends the run. done lives on this stack frame, and the loop stays here until it has
        // been set.
        asio::co_spawn(io, to_end(std::move(task)), [&done](std::exception_ptr e) {
            done = true;
            if (e) std::rethrow_exception(e);
        });
        // An io_context that has run out of work counts as stopped, and poll() would then return
        // at once without running anything. Without this call only the first request would get
        // through.
        io.restart();
        // poll() does not block, so running the handler and emptying the channel take turns on
        // this one thread. A handler that waits for its frame to be written can go on after the
        // next drain.
        while (!done) {
            io.poll();
            write_queued();
        }
        write_queued();  // the handler returns once its frame is queued
    }
    // Takes frames until the channel is empty. Calling written() reports the frame as sent; on the
    // peer's side that runs the receipt below, which publishes the acknowledgement on this thread.
    void write_queued() {
        while (auto command = channel.second.try_receive()) command->written();
    }
};

RequestRoad& request_road() {
    // Never destroyed, because its constructor put the channel's sender into state that lasts as
    // long as the process.
    static auto* road = new RequestRoad();
    return *road;
}

// One request after another from its NATS message to its frame, taken off the channel.
template <class Handler>
void requests_to_frames(benchmark::State& state, Handler handler) {
    auto& road = request_road();
    const auto& bodies = all_adds();
    std::size_t i = 0;
    for (auto _ : state) {
        // Building the message is inside the timing for both sides, so it adds the same cost to
        // each. handle() returns only after the frame has been taken off the channel.
        road.handle(handler(road.nats.client, RequestRoad::message(bodies[i++ % bodies.size()])));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OursOutrightAddFromNats(benchmark::State& state) {
    requests_to_frames(state, zelk::outright_order_ops::handle_message);
}

// The same road for nlohmann: its frame on the same channel, its acknowledgement envelope
// with the same stamps on the same client.
asio::awaitable<ostrel::service::HandlerResult> nlohmann_add_handler(vozira_shared::nats::NatsClient client,
                                                                     vozira_shared::nats::NatsMessage message) {
    auto guid = vozira_shared::nats::new_request_id();
    // Runs when the frame is reported as written, which can be after this coroutine has ended and
    // its message is gone. The receipt therefore keeps its own copies of the client and the reply
    // subject.
    ostrel::ws::WriteReceipt receipt([client, reply = std::string(message.reply())](bool written) {
        if (!written) throw std::runtime_error("not written");
        nlohmann::ordered_json ack{{"payload", {{"ok", true}}},
                                   {"timestamp", vozira_shared::nats::envelope_timestamp(std::chrono::system_clock::now())},
                                   {"request_id", vozira_shared::nats::new_request_id()},
                                   {"version", "1"}};
        ostrel::service::publish_reply(client, reply, ack.dump(), vozira_shared::error::ErrorCode::unchecked("OR1000"));
    });
    // The frame and its receipt travel as one command, so the acknowledgement cannot go out before
    // the frame has been taken off the channel.
    if (!ostrel::state::send_authenticated_ws_command({nlohmann_outright_add(message.data(), guid), receipt}))
        throw std::runtime_error("not sent");
    co_return std::monostate{};
}

void BM_NlohmannOutrightAddFromNats(benchmark::State& state) { requests_to_frames(state, nlohmann_add_handler); }

// main refers to these benchmarks by name, as text, so a renamed function must be renamed there
// too.
BENCHMARK(BM_OursPriceFrame);
BENCHMARK(BM_NlohmannPriceFrame);
BENCHMARK(BM_OursDepthFrame);
BENCHMARK(BM_NlohmannDepthFrame);
BENCHMARK(BM_OursOutrightAdd);
BENCHMARK(BM_NlohmannOutrightAdd);
// Publishing runs on a thread of its own, and the CPU time of the calling thread alone would leave
// that work out of the figure.
BENCHMARK(BM_OursPriceFrameToNats)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannPriceFrameToNats)->MeasureProcessCPUTime();
BENCHMARK(BM_OursDepthFrameToNats)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannDepthFrameToNats)->MeasureProcessCPUTime();
BENCHMARK(BM_OursOutrightAddFromNats)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannOutrightAddFromNats)->MeasureProcessCPUTime();

// Both sides must write the same texts, or the comparison means nothing.
bool same_outputs() {
    bool same = true;
    // Prints a difference and carries on, so one run shows all the texts that disagree and not
    // just the first.
    auto check = [&](const std::string& what, const std::string& ours, const std::string& peer) {
        if (ours == peer) return;
        std::cerr << what << " differs:\n  ours " << ours << "\n  peer " << peer << "\n";
        same = false;
    };
    // The first four orders cover a market order, limit orders with both times in force, and both
    // sides: 0 is Market, Gtc and Sell, 1 is Limit, Day and Buy, 2 is Limit, Day and Sell, and 3
    // is Limit, Gtc and Buy.
    for (std::size_t i = 0; i < 4; ++i) {
        check("price", *zelk::price_event_payload(*zelk::ZelkDocument::parse(all_prices()[i]), clock_ms),
              nlohmann_price(all_prices()[i]));
        check("depth", *zelk::depth_event_payload(*zelk::ZelkDocument::parse(all_depths()[i]), clock_ms),
              nlohmann_depth(all_depths()[i]));
        check("outright add", *zelk::outright_order_command(codes(), all_adds()[i], request_guid),
              nlohmann_outright_add(all_adds()[i]));
    }
    return same;
}

void print_load_average(std::string_view when) {
    // The first three fields of this Linux file are the averages over 1, 5 and 15 minutes. If it
    // cannot be opened the strings stay empty and the line is printed without figures.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    std::cout << "load average " << when << ": " << one << " " << five << " " << fifteen << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything is timed, and exit code 1 means no benchmark ran. It also builds the
    // shared texts and code tables, which the timed loops then find ready.
    if (!same_outputs()) return 1;
    print_load_average("before");
    // An entry names our benchmark, its peer, the counter to compare and the goal for the ratio,
    // here at least 5. The names must match the registered ones, as nothing checks them when
    // compiling.
    vk_bench::run_against_peers(
        argc, argv, 5,
        {{"pushed price frame x nlohmann", "BM_OursPriceFrame", "BM_NlohmannPriceFrame", "items_per_second", 5, ">="},
         {"pushed 10-level depth frame x nlohmann", "BM_OursDepthFrame", "BM_NlohmannDepthFrame", "items_per_second", 5,
          ">="},
         {"outright add x nlohmann", "BM_OursOutrightAdd", "BM_NlohmannOutrightAdd", "items_per_second", 5, ">="},
         {"pushed price frame to NATS x nlohmann", "BM_OursPriceFrameToNats", "BM_NlohmannPriceFrameToNats",
          "items_per_second", 5, ">="},
         {"pushed 10-level depth frame to NATS x nlohmann", "BM_OursDepthFrameToNats", "BM_NlohmannDepthFrameToNats",
          "items_per_second", 5, ">="},
         {"outright add from NATS to its frame x nlohmann", "BM_OursOutrightAddFromNats",
          "BM_NlohmannOutrightAddFromNats", "items_per_second", 5, ">="}});
    print_load_average("after");
    return 0;
}
