// The CQG adapter's market-data parts without a connection: the resolved-contract cache,
// symbol candidates and the reading of resolution answers, the subscription message, the
// merge of price deltas and the numbering of depth ticks.

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <nlohmann/json.hpp>

#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/cqg/domain/dom.hpp"
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"

namespace {

using namespace ostrel::adapters::cqg;
namespace pb = cqg_ws_envelope;

// A message from protobuf's text form, which reads as the test's table of cases.
template <class Message>
Message parse(const std::string& text) {
    // Malformed text fails the test without ending it: the helper must return a message, which
    // rules out the ASSERT macros.
    Message message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

// The snapshot of a contract with scale 0.01 and tick 0.25 after `deltas`, as published.
nlohmann::json merged(const std::vector<std::string>& deltas, std::optional<std::int64_t> base_time = std::nullopt,
                      double scale = 0.01, double tick = 0.25) {
    // All deltas merge into this one snapshot, so a later string in the list shows what it keeps,
    // replaces or clears of the earlier ones.
    MarketDataPrice snapshot;
    snapshot.contract_id = "CBOT\\ZC\\202507";
    for (const auto& delta : deltas)
        merge_real_time_market_data(snapshot, parse<pb::RealTimeMarketData>(delta), base_time, scale, tick);
    // Going through the published JSON lets the checks see an unset member as null, and prices as
    // a client would read them.
    return nlohmann::json::parse(vozira_shared::json::write_text(snapshot));
}

// Only the symbol and the id vary. Calls that keep the default id 42 describe the same contract
// under different names, which is what makes the cache decide between the names.
ResolvedContract contract(std::string symbol, std::uint32_t id = 42) {
    return ResolvedContract{std::move(symbol), "ZCEN25", "Corn Jul 25", 0.25, 0.25, id, 2};
}

TEST(CqgResolvedContracts, AContractTakesARealExchangeOverThePlaceholderButIsNeverRenamedAfter) {
    ResolvedContractCache cache;
    // The exchange is the part before the first backslash, and CQG there is the placeholder. With
    // nothing known under id 42, the contract is stored under the name it came with.
    auto stored = remember_resolved_contract(cache, "CQG\\ZC\\202507", contract("CQG\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CQG\\ZC\\202507");

    stored = remember_resolved_contract(cache, "CBOT\\ZC\\202507", contract("CBOT\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CBOT\\ZC\\202507") << "a real exchange replaces the placeholder";
    // The new name must reach the entry by id as well, or a lookup by id would go on giving the
    // placeholder name.
    EXPECT_EQ(cache.resolved_by_contract_id.at(42), stored);

    stored = remember_resolved_contract(cache, "NYMEX\\ZC\\202507", contract("NYMEX\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CBOT\\ZC\\202507") << "a known real exchange stays";
    // The symbol asked for becomes a key of its own, but its entry holds the contract under the
    // name that was kept. Both symbols and the id therefore lead to equal contracts.
    EXPECT_EQ(cache.resolved_by_symbol.at("NYMEX\\ZC\\202507"), stored);
    EXPECT_EQ(cache.resolved_by_symbol.at("CBOT\\ZC\\202507"), stored);
    EXPECT_EQ(cache.resolved_by_contract_id.at(42), stored);
    EXPECT_EQ(cache.resolved_by_contract_id.size(), 1u);

    // The placeholder test ignores case; an empty or placeholder exchange never renames.
    ResolvedContractCache other;
    // The lower-case cqg is stored as it came. An empty exchange and the differently spelt Cqg
    // both leave it alone, and only CME at the end replaces it, which shows that cqg was still
    // taken for the placeholder.
    remember_resolved_contract(other, "cqg\\ZC\\202507", contract("cqg\\ZC\\202507", 7));
    EXPECT_EQ(remember_resolved_contract(other, "ZCN25", contract("\\ZC\\202507", 7)).canonical_symbol, "cqg\\ZC\\202507");
    EXPECT_EQ(remember_resolved_contract(other, "x", contract("Cqg\\ZC\\202507", 7)).canonical_symbol, "cqg\\ZC\\202507");
    EXPECT_EQ(remember_resolved_contract(other, "y", contract("CME\\ZC\\202507", 7)).canonical_symbol, "CME\\ZC\\202507");
}

// The symbol comes from the caller, because the metadata's contract_symbol is CQG's own name and
// goes into a separate member. Empty metadata gives empty strings and zeros, not an error, so a
// tick size of 0 can reach the price code.
TEST(CqgResolvedContracts, ReadsEveryMemberButTheSymbolFromCqgsMetadata) {
    cqg_ws_envelope::ContractMetadata metadata;
    metadata.set_contract_id(9);
    metadata.set_correct_price_scale(0.01);
    metadata.set_display_price_scale(2);
    metadata.set_tick_size(0.25);
    metadata.set_contract_symbol("F.US.ZCEN25");
    metadata.set_title("Corn");
    EXPECT_EQ(resolved_contract_from_metadata(metadata, "CBOT\\ZC\\202507"),
              (ResolvedContract{"CBOT\\ZC\\202507", "F.US.ZCEN25", "Corn", 0.01, 0.25, 9, 2}));
    EXPECT_EQ(resolved_contract_from_metadata({}, "S"), (ResolvedContract{"S", "", "", 0, 0, 0, 0}));
}

TEST(CqgSymbolResolution, BuildsTheCandidatesInTheOrderTheyAreTried) {
    // In the first case the whole symbol is squeezed together, then tried with a two-digit year,
    // then as F.US. with the month letter, N for July; the forms without the exchange follow. A
    // date without a month, such as 2025, has no short or lettered form. Parts are trimmed and put
    // in upper case, and a fourth part appears only in the squeezed whole. In the case with the
    // accented letter, the date is six bytes long like 202507, so cutting it by bytes would split
    // the letter. Blank parts, the wide space U+3000 included, give no candidates.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"CBOT\\ZC\\202507", {"CBOTZC202507", "CBOTZC2507", "F.US.ZCN25", "ZC202507", "ZC2507", "ZCN25"}},
        {"cbot\\zc\\2025", {"CBOTZC2025", "ZC2025"}},
        {"ZCN25", {"ZCN25"}},
        {" cbot \\ zc \\ 202507 \\extra", {"CBOTZC202507", "CBOTZC202507EXTRA", "CBOTZC2507", "F.US.ZCN25",
                                               "ZC202507", "ZC2507", "ZCN25"}},
        {"\\ZC\\202513", {"ZC202513", "ZC2513"}},  // no exchange; month 13 has no futures code
        {"CME\\\\202507", {"CME202507"}},           // no product: only the squeezed whole
        {"X\\ZC\\\u00e91234", {"XZC\u00e91234", "ZC\u00e91234"}},  // a date starting with a two-byte letter
        {"  \\ \\\u3000", {}},
        {"", {}},
    };
    for (const auto& [symbol, candidates] : cases) EXPECT_EQ(symbol_resolution_candidates(symbol), candidates) << symbol;
}

TEST(CqgSymbolResolution, AsksForEveryEntryInOneMessageAndReadsTheAnswerOfItsId) {
    // Each pair becomes one request with its own id, and that id is the only link between a later
    // report and the symbol it answers.
    auto message = build_symbol_resolution_message({{100, "ZCN25"}, {101, "ESZ25"}});
    EXPECT_EQ(message.ShortDebugString(),
              "information_requests { id: 100 symbol_resolution_request { symbol: \"ZCN25\" symbol_type: \"F\" } } "
              "information_requests { id: 101 symbol_resolution_request { symbol: \"ESZ25\" symbol_type: \"F\" } }");

    // The ids cover one outcome each: 7 succeeds without a resolution report, 8 fails with a text,
    // 9 fails without one, 10 names a deleted contract, and 11 is answered twice, first with a
    // contract and then with a failure.
    auto reports = parse<pb::ServerMsg>(R"(
        information_reports { id: 7 status_code: 0 }
        information_reports { id: 8 status_code: 101 text_message: "no such symbol" }
        information_reports { id: 9 status_code: 104 }
        information_reports { id: 10 symbol_resolution_report { deleted: true contract_metadata { contract_id: 3 } } }
        information_reports { id: 11 symbol_resolution_report { deleted: false contract_metadata {
            contract_id: 5 correct_price_scale: 0.01 display_price_scale: 2 tick_size: 0.25
            contract_symbol: "F.US.ZCEN25" title: "Corn" } } }
        information_reports { id: 11 status_code: 101 }
    )").information_reports();
    const std::string symbol = "CBOT\\ZC\\202507";
    // The result has two layers: an empty optional means that nothing has answered yet, while a
    // present one holds either the contract or an error.
    EXPECT_FALSE(extract_symbol_resolution_report(reports, 6, symbol)) << "no report of the id";
    EXPECT_FALSE(extract_symbol_resolution_report(reports, 7, symbol)) << "a report that answers nothing";

    // A text sent by CQG becomes the message as it stands, and the error key is left out, since
    // the key belongs to the wording used when CQG gives none.
    auto with_text = extract_symbol_resolution_report(reports, 8, symbol)->error();
    EXPECT_EQ(with_text.error_code, "MD2104");
    EXPECT_EQ(with_text.error_msg, "no such symbol");
    EXPECT_EQ(with_text.error_key, std::nullopt);
    EXPECT_EQ(with_text.error_action, "CONTACT_SUPPORT");

    // Without a text, the message names the symbol asked for, and the key and the symbol field go
    // with it.
    auto without_text = extract_symbol_resolution_report(reports, 9, symbol)->error();
    EXPECT_EQ(without_text.error_msg, "CQG symbol resolution failed for 'CBOT\\ZC\\202507'");
    EXPECT_EQ(without_text.error_key, "MD2104.requestFailed");
    EXPECT_EQ(without_text.error_fields.at(0).key, "symbol");

    // The contract metadata is present here, yet the deleted flag decides, so contract 3 is not
    // returned.
    auto expired = extract_symbol_resolution_report(reports, 10, symbol)->error();
    EXPECT_EQ(expired.error_msg, "CQG resolved 'CBOT\\ZC\\202507' to an expired contract");
    EXPECT_EQ(expired.error_key, "MD2104.expiredContract");

    EXPECT_EQ(extract_symbol_resolution_report(reports, 11, symbol)->value(),
              (ResolvedContract{symbol, "F.US.ZCEN25", "Corn", 0.01, 0.25, 5, 2}))
        << "the first report of the id counts, under the symbol asked for";
}

TEST(CqgSubscriptions, EachContractHasItsOwnEntryAndRequestId) {
    // The level and the optional depth type apply to every contract in the list, while request ids
    // count up by one from entry to entry.
    auto depth = build_market_data_subscription_message({5, 9}, SubscriptionLevel::depth, 0);
    ASSERT_EQ(depth.market_data_subscriptions_size(), 2);
    const auto& first = depth.market_data_subscriptions(0);
    const auto& second = depth.market_data_subscriptions(1);
    EXPECT_EQ(second.request_id(), first.request_id() + 1);
    auto expected = parse<pb::MarketDataSubscription>(
        "contract_id: 5 level: 4 include_past_market_values: false include_past_quotes: true "
        "include_market_state: true dom_subscription_type: 0");
    // The id is copied from the message under test, so the check does not depend on how many ids
    // were handed out before.
    expected.set_request_id(first.request_id());
    // Comparing the bytes also tells a field set to 0 from one left out, which matters for
    // dom_subscription_type: 0.
    EXPECT_EQ(first.SerializeAsString(), expected.SerializeAsString()) << first.ShortDebugString();

    // Without a depth type the field is absent, not 0. The levels sent are 4 for depth, 3 for
    // prices and 0 for none.
    auto prices = build_market_data_subscription_message({5}, SubscriptionLevel::prices, std::nullopt);
    EXPECT_FALSE(prices.market_data_subscriptions(0).has_dom_subscription_type());
    EXPECT_EQ(prices.market_data_subscriptions(0).level(), 3u);
    EXPECT_EQ(build_market_data_subscription_message({5}, SubscriptionLevel::none, std::nullopt)
                  .market_data_subscriptions(0)
                  .level(),
              0u);
}

TEST(CqgPrices, ConvertsCqgDecimalsToCounts) {
    // Halves round up, so 1.5 gives 2 and 2.5 gives 3, where rounding to even would give 2 for
    // both. A zero significand stays 0 even with exponent 400, where multiplying by an infinite
    // power would give no number. The largest signed value must come out exactly, which a detour
    // through double would lose. 1e19 is too large for a signed 64-bit integer but fits an
    // unsigned one; 5e-400 underflows to 0.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
        {"significand: 15 exponent: -1", 2},     {"significand: 25 exponent: -1", 3},
        {"significand: -25", std::nullopt},      {"significand: 7 exponent: 2", 700},
        {"", 0},                                 {"exponent: 400", 0},
        {"significand: 9223372036854775807", 9223372036854775807u},
        {"significand: 2 exponent: 19", std::nullopt},  // 2e19 is past 2^64
        {"significand: 1 exponent: 19", 10000000000000000000u},
        {"significand: 5 exponent: -400", 0},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(decimal_to_u64(parse<pb::Decimal>(text)), count) << text;
}

TEST(CqgPrices, ReadsQuoteTimesAgainstTheBaseTimeOrAsUnixTime) {
    // With a base time the quote time is an offset in milliseconds: 1,500 after 22:13:20 is
    // 22:13:21.5. Trailing zeros of the fraction are dropped, and a whole second has no fraction
    // at all.
    EXPECT_EQ(quote_time_text(1'500, 1'700'000'000'000), "2023-11-14T22:13:21.5Z");
    EXPECT_EQ(quote_time_text(0, 1'741'064'767'250), "2025-03-04T05:06:07.25Z");
    EXPECT_EQ(quote_time_text(1'000, 1'741'064'766'000), "2025-03-04T05:06:07Z");
    // Without a base the size of the number decides the unit. 1,700,000,000 milliseconds would
    // fall in January 1970, so it is read as seconds; the next value already makes sense as
    // milliseconds.
    EXPECT_EQ(quote_time_text(1'700'000'000, std::nullopt), "2023-11-14T22:13:20Z") << "seconds";
    EXPECT_EQ(quote_time_text(1'700'000'000'123, std::nullopt), "2023-11-14T22:13:20.123Z") << "milliseconds";
    EXPECT_EQ(quote_time_text(5, std::nullopt), std::nullopt) << "1970";
    // This is the first millisecond of 2101, just past the accepted range; one millisecond less is
    // the last accepted time.
    EXPECT_EQ(quote_time_text(4'133'980'800'000, std::nullopt), std::nullopt) << "2101";
    EXPECT_EQ(quote_time_text(4'133'980'799'999, std::nullopt), "2100-12-31T23:59:59.999Z");
    // Both the addition of the base and the conversion from seconds to milliseconds can exceed 64
    // bits. Each must give no time instead of a wrapped one.
    EXPECT_EQ(quote_time_text(INT64_MAX, 1), std::nullopt) << "an overflowing sum";
    EXPECT_EQ(quote_time_text(INT64_MAX / 10, std::nullopt), std::nullopt) << "an overflowing product";
}

TEST(CqgPrices, MergesQuotesMarketValuesAndStateIntoTheSnapshot) {
    // A trade with indicators 1 and 2 sets the last price, the open and the high together.
    auto trade = merged({R"(quotes { type: 0 scaled_price: 12345 volume { significand: 3 } indicators: 1 indicators: 2
                                     quote_utc_time: 1500 }
                            quotes_trade_date: 20250704)"},
                        1'700'000'000'000);
    // 12345 times the scale 0.01 is 123.45, or 493.8 ticks of 0.25. It snaps to 494 ticks, 123.5,
    // and the open and high take the same snapped price.
    EXPECT_EQ(trade.at("last_price"), 123.5);
    EXPECT_EQ(trade.at("open"), 123.5);
    EXPECT_EQ(trade.at("high"), 123.5);
    EXPECT_EQ(trade.at("volume"), 3);
    EXPECT_EQ(trade.at("last_vol"), 3);
    EXPECT_EQ(trade.at("trading_day"), "20250704");
    EXPECT_EQ(trade.at("timestamp"), "2023-11-14T22:13:21.5Z");
    EXPECT_TRUE(trade.at("low").is_null());
    EXPECT_EQ(trade.at("change"), 0.0) << "no previous settlement";

    // Yesterday's settlement (indicator 5) gives the change; a plain settlement sets the settlement.
    auto settled = merged({"quotes { type: 0 scaled_price: 10000 }",
                           "quotes { type: 5 scaled_price: 9900 indicators: 5 }"});
    // 9900 is 99.0, and the last price of 100.0 came with the delta before, so the change of 1.0
    // is worked out from the merged snapshot and not from one delta alone. Indicator 5 keeps the
    // price out of the settlement member.
    EXPECT_EQ(settled.at("prev_settlement"), 99.0);
    EXPECT_TRUE(settled.at("settlement").is_null());
    EXPECT_EQ(settled.at("change"), 1.0);
    EXPECT_EQ(merged({"quotes { type: 5 scaled_price: 9900 }"}).at("settlement"), 99.0);

    // Best bid and ask, a volume left out; a later quote of a kind overwrites an earlier one.
    auto book = merged({R"(quotes { type: 1 scaled_price: 10000 } quotes { type: 2 scaled_price: 10100 volume { significand: 4 } }
                           quotes { type: 2 scaled_price: 10125 volume { significand: 6 } }
                           quotes { type: 1 scaled_price: 9975 volume { significand: -1 } })"});
    // The second bid replaces 100.0 with 99.75. Its volume of -1 is no count, so the bid volume is
    // null instead of a wrapped large number.
    EXPECT_EQ(book.at("bid_price"), 99.75);
    EXPECT_TRUE(book.at("bid_volume").is_null());
    EXPECT_EQ(book.at("offer_price"), 101.25);
    EXPECT_EQ(book.at("offer_volume"), 6);

    // Market values of the current day override the quotes; those of day -1 count for nothing.
    auto day = merged({R"(quotes { type: 0 scaled_price: 10000 volume { significand: 3 } }
                          market_values { day_index: 0 scaled_last_trade_price: 10200 scaled_close_price: 10300
                                          scaled_yesterday_settlement: 10100 total_volume { significand: 1200 }
                                          open_interest { significand: 55 } trade_date: 20250705 }
                          market_values { day_index: -1 scaled_last_price_no_settlement: 1 total_volume { significand: 9 } })"});
    // The last price of 100.0 from the trade gives way to 102.0, and the change is taken from
    // yesterday's settlement: 102.0 - 101.0 = 1.0. Likewise the day's total of 1200 replaces the 3
    // from the trade, and the 9 of day -1 is not added.
    EXPECT_EQ(day.at("last_price"), 102.0);
    EXPECT_EQ(day.at("close"), 103.0);
    EXPECT_EQ(day.at("volume"), 1200);
    EXPECT_EQ(day.at("open_interest"), 55);
    EXPECT_EQ(day.at("trading_day"), "20250705");
    EXPECT_EQ(day.at("change"), 1.0);
    auto yesterday_only = merged({"quotes { type: 0 scaled_price: 10000 } quotes_trade_date: 20250704",
                                  "market_values { day_index: -1 scaled_open_price: 1 }"});
    // The second delta brings no date for the current day, so the trading day of the first is
    // cleared, while the last price of 100.0 stays.
    EXPECT_TRUE(yesterday_only.at("trading_day").is_null()) << "replaced on every delta";
    EXPECT_TRUE(yesterday_only.at("open").is_null());
    EXPECT_EQ(yesterday_only.at("last_price"), 100.0);

    // The market state, and a snapshot delta clearing what it replaces.
    EXPECT_EQ(merged({"market_state { trading_state { exchange_state: 2 } }"}).at("instrument_status"), true);
    EXPECT_EQ(merged({"market_state { trading_state { exchange_state: 1 } }"}).at("instrument_status"), false);
    // A market state without a trading state sets the status back to null; the earlier true is not
    // kept.
    EXPECT_TRUE(merged({"market_state { trading_state { exchange_state: 2 } }", "market_state { }"})
                    .at("instrument_status")
                    .is_null());
    auto cleared = merged({"quotes { type: 1 scaled_price: 100 volume { significand: 2 } } quotes { type: 0 scaled_price: 200 }",
                           "is_snapshot: true quotes { type: 2 scaled_price: 300 }"});
    // The snapshot delta carries only an offer, so the old bid is cleared instead of standing
    // beside the new offer.
    EXPECT_TRUE(cleared.at("bid_price").is_null());
    EXPECT_EQ(cleared.at("offer_price"), 3.0);
    EXPECT_EQ(cleared.at("last_price"), 2.0) << "kept by a snapshot";
    EXPECT_EQ(cleared.at("volume"), 0);

    // The delta's own scale wins; a quote time of 1970 leaves the timestamp as it was.
    EXPECT_EQ(merged({"correct_price_scale: 0.5 quotes { type: 0 scaled_price: 3 }"}).at("last_price"), 1.5);
    // The second quote has a time of 5, which gives no valid time in either unit, so the text from
    // the first quote remains.
    EXPECT_EQ(merged({"quotes { type: 0 scaled_price: 1 quote_utc_time: 1700000000 }", "quotes { type: 0 quote_utc_time: 5 }"})
                  .at("timestamp"),
              "2023-11-14T22:13:20Z");
}

TEST(CqgPrices, AZeroScaleOrTickSizeGivesUnsnappedPricesAndNoCrash) {
    // A scale of 0 makes every price 0.0. A tick size of 0 or below switches the snapping off, and
    // 123.45 comes through as it is instead of being divided by the tick size.
    EXPECT_EQ(merged({"quotes { type: 0 scaled_price: 12345 }"}, std::nullopt, 0.0, 0.25).at("last_price"), 0.0);
    EXPECT_EQ(merged({"quotes { type: 0 scaled_price: 12345 }"}, std::nullopt, 0.01, 0.0).at("last_price"), 123.45);
    EXPECT_EQ(merged({"quotes { type: 0 scaled_price: 12345 }"}, std::nullopt, 0.01, -1.0).at("last_price"), 123.45);
}

TEST(CqgDepth, NumbersTicksPerSymbolAndRestartsTheChainOnASnapshot) {
    const ResolvedContract contract{"CBOT\\ZC\\202507", "", "", 0.01, 0.25, 5, 2};
    // The counters outlive the single call, since all the ticks below continue one numbering; a
    // fresh set would start again at 1.
    DomSequenceCounters counters;
    auto tick = [&](const std::string& delta) {
        return next_dom_tick(contract, parse<pb::RealTimeMarketData>(delta), counters, 77);
    };
    // Types 0 and 1 give no tick, and no counter may be created for them either: a number used up
    // here would show as a gap in the chain.
    EXPECT_FALSE(tick("quotes { type: 0 scaled_price: 1 } quotes { type: 1 scaled_price: 1 volume { significand: 1 } }"))
        << "trades and best prices are no depth";
    EXPECT_TRUE(counters.empty());

    // Type 3 is a bid and type 4 an offer. The first bid has indicator 8, so its level goes out
    // with volume 0 despite the 40. The correction counts like a quote: 12300 is 123.0 with volume
    // 2. The quote with volume -2 and the one with none are dropped, which leaves two bids and one
    // offer.
    auto first = tick(R"(quotes { type: 3 scaled_price: 12345 volume { significand: 40 } indicators: 8 }
                         quotes { type: 4 scaled_price: 12345 volume { significand: 7 } }
                         corrections { type: 3 scaled_price: 12300 volume { significand: 2 } }
                         quotes { type: 3 scaled_price: 12300 volume { significand: -2 } }
                         quotes { type: 3 scaled_price: 12325 })");
    ASSERT_TRUE(first);
    // The exact text also fixes the order of the members. The 77 passed in appears as the sending
    // time, and the first tick links back to 0.
    EXPECT_EQ(vozira_shared::json::write_text(*first),
              R"({"contract_id":"CBOT\\ZC\\202507","latency":{"sent_to_nats_ms":77},)"
              R"("bid_dom":[{"v":0,"p":123.5},{"v":2,"p":123.0}],"offer_dom":[{"v":7,"p":123.5}],)"
              R"("last_incremental_price_id":0,"incremental_price_id":1})");

    // Each tick names the number of the one before it, so a reader can notice a missing tick by
    // comparing the two.
    auto second = tick("quotes { type: 4 scaled_price: 100 volume { significand: 1 } }");
    EXPECT_EQ(second->last_incremental_price_id, 1u);
    EXPECT_EQ(second->incremental_price_id, 2u);
    // A snapshot gives a tick even without levels, because an empty book is news too. It links
    // back to 0 to start a new chain, but its own number goes on to 3.
    auto snapshot = tick("is_snapshot: true");
    EXPECT_TRUE(snapshot->bid_dom.empty() && snapshot->offer_dom.empty());
    EXPECT_EQ(snapshot->last_incremental_price_id, 0u);
    EXPECT_EQ(snapshot->incremental_price_id, 3u);
    EXPECT_EQ(counters.at("CBOT\\ZC\\202507"), 3u);

    // At the largest value the number stays where it is; wrapping to 0 would look like the start
    // of a chain.
    counters["CBOT\\ZC\\202507"] = UINT64_MAX;
    EXPECT_EQ(tick("is_snapshot: true")->incremental_price_id, UINT64_MAX) << "saturates";

    // Depth prices follow the same rule as the others: without a tick size, 12345 at scale 0.01
    // stays 123.45 and is not moved to 123.5. The symbol S is new to the counters and gets its own
    // entry.
    const ResolvedContract no_tick{"S", "", "", 0.01, 0.0, 6, 2};
    auto unsnapped = next_dom_tick(no_tick, parse<pb::RealTimeMarketData>("quotes { type: 4 scaled_price: 12345 volume { significand: 1 } }"),
                                   counters, 1);
    EXPECT_EQ(unsnapped->offer_dom.at(0).p, 123.45);
}

}  // namespace
