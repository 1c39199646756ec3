// Greeks on option ticks: the program's states with an option chain's metadata and prices,
// the greeks service on a test clock, and the events it sends the pages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services/auth_services/trader_caches.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "tests/desktop/command_table_test.hpp"

namespace {

using namespace vozira_kelvo;
namespace math = vozira_options_engine_math;
using domain::marketdata_dm::MarketDataSourceId;
using domain::marketdata_dm::MarketDataSourceType;
using services::marketdata_services::usable_price;
using state::MarketDataPrice;
using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

// Feeds single option ticks to a greeks service and reads back the event each one sends. The
// fixture fills the product, contract and subscription states and puts the future's price straight
// into the price cache; greeks_of then hands an option's tick to the service and parses the
// payload that reached the page events. The implied volatility cache is the second thing the tests
// watch, since its update time tells a computed result from a reused one. Time stands still unless
// a test moves `now`, so times are compared exactly.
constexpr std::int64_t expiry_ms = 1'781'481'600'000;  // 2026-06-15 00:00 UTC
// 106 days before expiry_ms, and 14 days after the fixture's one expired option ran out on
// 2026-02-15.
constexpr std::int64_t start_ms = 1'772'323'200'000;   // 2026-03-01 00:00 UTC
// An id is exchange, product and contract date joined by single backslashes, doubled here only for
// C++.
const std::string call_560 = "KMX\\au_o\\202606C560", call_600 = "KMX\\au_o\\202606C600",
                  call_520 = "KMX\\au_o\\202606C520", call_540 = "KMX\\au_o\\202606C540", future = "KMX\\au\\202606";

// A last price of 0 stands for no trade: usable_price passes over it, as the cases below show.
MarketDataPrice quote(const std::string& contract, std::optional<double> bid, std::optional<double> offer,
                      double last = 0) {
    MarketDataPrice price;
    price.contract_id = contract;
    price.bid_price = bid;
    price.offer_price = offer;
    price.last_price = last;
    return price;
}

TEST(UsablePrice, PrefersTheMidThenTheLastThenEitherSide) {
    struct Case {
        std::optional<double> bid, offer;
        double last;
        std::optional<double> usable;
    };
    // A side counts only when it is above zero. Bid 0.0 with offer 2.2 therefore gives 2.2 and not
    // a mid of 1.1, and three negative prices give nothing. With one side only, a last price of
    // 2.05 wins over the bid of 2.0.
    for (const auto& [bid, offer, last, usable] : std::vector<Case>{{2.0, 2.2, 0, 2.1},
                                                                    {2.0, std::nullopt, 2.05, 2.05},
                                                                    {2.0, std::nullopt, 0, 2.0},
                                                                    {0.0, 2.2, 0, 2.2},
                                                                    {std::nullopt, std::nullopt, 0, std::nullopt},
                                                                    {-1.0, -2.0, -3.0, std::nullopt}})
        EXPECT_EQ(usable_price(quote("X", bid, offer, last)), usable);
}

Product product(std::string name, std::string underlying) {
    Product p;
    p.exchange_name = "KMX";
    p.product_name = std::move(name);
    p.underlying_product_name = std::move(underlying);
    return p;
}

// The default expiry is the day of expiry_ms. The term is fixed at 202606, so each option built
// here is written on the June future, the expired February one too.
Contract option(std::string date, double strike, std::string expiry = "20260615") {
    return Contract{std::move(date), std::move(expiry), OptionKind::call, strike, "202606", 0.02};
}

class GreeksOnTicks : public vk_test::CommandTableTest {
protected:
    // Runs after the service member is built, so the service has to look the states up when a tick
    // comes, not when it is constructed.
    GreeksOnTicks() {
        app.state().get<state::BrokerMetadataState>().set_products(
            {product("au_o", "au"), product("au", ""), product("bare_o", " ")});
        // Contracts are filed under exchange and product. The February option differs from its
        // neighbours by its past expiry, and bare_o's option by a product whose underlying name is
        // blank.
        auto& contracts = app.state().get<state::ContractMetadataState>();
        contracts.upsert_contracts({{"KMX\\au_o",
                                     {option("202606C560", 560), option("202606C600", 600), option("202606C520", 520),
                                      option("202606C540", 540),
                                      option("202602C560", 560, "20260215")}},
                                    {"KMX\\au", {Contract{"202606", "20260615", std::nullopt, std::nullopt, "202606", 0.02}}},
                                    {"KMX\\bare_o", {option("202606C1", 1)}}},
                                   contracts.generation());
        // The ids that can't give greeks are held as well. Otherwise their ticks would be dropped
        // as not subscribed, and the later checks would pass for the wrong reason.
        hold({call_560, call_600, call_520, call_540, "KMX\\au_o\\202602C560", future, "KMX\\bare_o\\202606C1", "X\\none\\1"});
        // The mid of 561.0 and 561.4 is 561.2, the underlying price that the tests below reckon
        // with.
        tick(quote(future, 561.0, 561.4));
    }

    // A failed ASSERT leaves only this helper, but googletest doesn't run a test's body after a
    // fatal failure in its fixture's constructor.
    void hold(const std::vector<std::string>& contracts) {
        ASSERT_TRUE(app.state().get<state::MarketDataGreeksSubState>().add_symbols(panel, contracts));
    }
    // Writes the cache directly and bypasses the service, so it sends no event that greeks_of
    // could count.
    void tick(MarketDataPrice price) { app.state().get<state::MarketDataPriceCache>().update(price, std::nullopt); }
    // The option's tick through the greeks service: the event it sent, if any.
    std::optional<nlohmann::ordered_json> greeks_of(MarketDataPrice price) {
        const auto before = events.sent().size();
        const auto emitted = service.handle_price_tick({std::move(price), now});
        const auto sent = events.sent();
        // The returned value and the sent event must agree: a result means exactly one new event,
        // no result means no new event.
        EXPECT_EQ(emitted.has_value(), sent.size() == before + 1);
        if (sent.size() == before) return std::nullopt;
        EXPECT_EQ(sent.back().topic, "trade:md:greeks");
        return nlohmann::ordered_json::parse(sent.back().payload);
    }
    // Empty when nothing is cached for the contract; the tests use last_update_ms to see when a
    // result was really computed.
    std::optional<state::IvCacheEntry> cached(const std::string& contract) {
        return app.state().get<state::IvCacheState>().get(contract);
    }

    const MarketDataSourceId panel{MarketDataSourceType::window, "main", "dock1", "chain1"};
    // The service's clock reads this member at each call, so a test moves time by changing it. It
    // and the queue stand before the service because members are built in the order of their
    // declaration.
    std::int64_t now = start_ms;
    state::GreeksWorkQueueState queue{2};
    services::marketdata_services::MarketDataGreeksService service{{
        app, app.state().get<state::MarketDataGreeksSubState>(),
        app.state().get<services::marketdata_services::MarketDataPriceService>(),
        app.state().get<state::ContractMetadataState>(), app.state().get<state::BrokerMetadataState>(),
        app.state().get<state::MarketDataPriceCache>(), app.state().get<state::IvCacheState>(), queue,
        app.state().get<services::marketdata_services::MarketDataSurfaceService>(), [this] { return now; }}};
};

TEST_F(GreeksOnTicks, AnOptionTickBringsTheEnginesGreeksInOneEvent) {
    const auto event = greeks_of(quote(call_560, 2.0, 2.2));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at("kind"), "trade-md-greeks-update");
    const auto& greeks = event->at("greeks");
    // The record's members in their order; the event bus writes every event's in key order.
    const std::vector<std::string> members{"contract_id",   "underlying_contract_id", "latency",       "asof_epoch_ms",
                                           "expiry_epoch_ms", "underlying_price",     "option_price",  "iv",
                                           "warning_flags", "warning_labels",         "converged",     "greek_units",
                                           "greeks"};
    const auto& keys = vozira_shared::json::Codec<dtos::marketdata_dtos::MarketDataGreeks>::keys;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), members);
    // Equal size together with each name being present means the event holds these members and no
    // others.
    EXPECT_EQ(greeks.size(), members.size());
    for (const auto& member : members) EXPECT_TRUE(greeks.contains(member)) << member;
    // Found through the metadata: au_o names au as its underlying product, and the option's term
    // 202606 picks the contract.
    EXPECT_EQ(greeks.at("underlying_contract_id"), future);
    EXPECT_EQ(greeks.at("option_price"), 2.1);
    EXPECT_EQ(greeks.at("underlying_price"), 561.2);
    EXPECT_EQ(greeks.at("expiry_epoch_ms"), expiry_ms);
    EXPECT_EQ(greeks.at("asof_epoch_ms"), start_ms);
    // Start and finish are equal because the test clock doesn't move during a tick. The emission
    // time is checked only for being there.
    const auto& latency = greeks.at("latency");
    EXPECT_EQ(latency.size(), 3u) << latency;
    EXPECT_EQ(latency.at("compute_started_ms"), start_ms);
    EXPECT_EQ(latency.at("compute_finished_ms"), start_ms);
    EXPECT_TRUE(latency.contains("backend_emitted_ms"));
    EXPECT_EQ(greeks.at("greek_units"), nlohmann::json::parse(R"({"theta":"PerDay252","vega":"Per1Pct"})"));

    // The expected numbers come from the same engine, given the same inputs as the service: strike
    // 560, underlying 561.2, and the times of the clock and the expiry.
    math::PriceRequest request{math::PricingModel::Black76, {math::OptionKind::Call, 560},
                               {561.2, 0, 0, start_ms, expiry_ms, math::DayCount::Act365F}, 0.4, 3};
    const auto solved = math::PricingEngine::implied_vol(request, 2.1, 0.4);
    ASSERT_TRUE(solved);
    // Greeks are taken at the solved volatility, so it has to replace the 0.4 before the request
    // is priced.
    request.vol = solved->iv;
    // The scales 252 and 100 go with the PerDay252 and Per1Pct units checked above; change one and
    // the other must follow.
    const auto priced = math::PricingEngine::price_with_scales(request, {252.0, 100.0});
    ASSERT_TRUE(priced);
    // Compared without a tolerance: equal inputs to the same engine give the same double. The JSON
    // library writes doubles so that they read back unchanged, which lets the greeks be compared
    // as parsed text too.
    EXPECT_EQ(greeks.at("iv"), solved->iv);
    EXPECT_EQ(greeks.at("converged"), true);
    EXPECT_EQ(greeks.at("greeks"), nlohmann::json::parse(R"({"delta":)" + nlohmann::json(priced->greeks.delta).dump() +
                                                         R"(,"gamma":)" + nlohmann::json(priced->greeks.gamma).dump() +
                                                         R"(,"vega":)" + nlohmann::json(priced->greeks.vega).dump() +
                                                         R"(,"theta":)" + nlohmann::json(priced->greeks.theta).dump() +
                                                         R"(,"rho":)" + nlohmann::json(priced->greeks.rho).dump() + "}"));
}

TEST_F(GreeksOnTicks, TheSameTickReusesTheResultForTenSecondsAndIsComputedAgainAfter) {
    const auto first = greeks_of(quote(call_560, 2.0, 2.2));
    ASSERT_TRUE(first);
    // Exactly 10,000 ms later still counts as fresh; the limit is inclusive.
    now += 10'000;
    const auto again = greeks_of(quote(call_560, 2.0, 2.2));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at("greeks").at("greeks"), first->at("greeks").at("greeks"));
    // A reused result is sent with the new tick's time, so asof_epoch_ms doesn't tell when the
    // greeks were computed. The cache entry does.
    EXPECT_EQ(again->at("greeks").at("asof_epoch_ms"), start_ms + 10'000);
    EXPECT_EQ(cached(call_560)->last_update_ms, start_ms) << "nothing computed";
    now += 1;
    ASSERT_TRUE(greeks_of(quote(call_560, 2.0, 2.2)));
    EXPECT_EQ(cached(call_560)->last_update_ms, start_ms + 10'001);
    // A moved price is computed at once.
    now += 1;
    // Offer 2.4 moves the mid from 2.1 to 2.2. Only 1 ms has passed since the last computation, so
    // the price alone causes this one.
    ASSERT_TRUE(greeks_of(quote(call_560, 2.0, 2.4)));
    EXPECT_EQ(cached(call_560)->last_update_ms, start_ms + 10'002);
}

TEST_F(GreeksOnTicks, BelowIntrinsicTakesAFreshSurfaceValueOrGivesNothing) {
    // 540 is 21.2 in the money: 15 is below its intrinsic value, and no surface is there yet.
    EXPECT_EQ(greeks_of(quote(call_540, 15.0, 15.0)), std::nullopt);
    // Strikes 520 and 560 lie on both sides of 540 and are priced above their intrinsic values of
    // 41.2 and 1.2. Both can be solved, which gives the surface points to interpolate between.
    ASSERT_TRUE(greeks_of(quote(call_520, 42.0, 43.0)));
    ASSERT_TRUE(greeks_of(quote(call_560, 2.0, 2.2)));
    // The same tick that gave nothing before; only the surface has changed in between.
    const auto event = greeks_of(quote(call_540, 15.0, 15.0));
    ASSERT_TRUE(event);
    const auto& greeks = event->at("greeks");
    // A volatility read from the surface is not a solution for the option's own price, so the
    // event goes out with converged false and a warning label.
    EXPECT_EQ(greeks.at("converged"), false);
    const auto labels = greeks.at("warning_labels").get<std::vector<std::string>>();
    EXPECT_NE(std::ranges::find(labels, "SURFACE"), labels.end()) << greeks.at("warning_labels");
    EXPECT_GT(greeks.at("iv").get<double>(), 0);
    EXPECT_EQ(cached(call_540)->source, "Interpolated");
}

TEST_F(GreeksOnTicks, GivesNothingForTicksThatLeadToNoGreeks) {
    // Apart from the tick without prices, the ticks here carry a usable price, so each is turned
    // down for the reason named beside it.
    EXPECT_EQ(greeks_of(quote("KMX\\au_o\\202606C999", 1.0, 1.2)), std::nullopt) << "not subscribed";
    EXPECT_EQ(greeks_of(quote(call_560, std::nullopt, std::nullopt)), std::nullopt) << "no usable price";
    EXPECT_EQ(greeks_of(quote("X\\none\\1", 1.0, 1.2)), std::nullopt) << "no contract";
    EXPECT_EQ(greeks_of(quote(future, 1.0, 1.2)), std::nullopt) << "a future";
    EXPECT_EQ(greeks_of(quote("KMX\\bare_o\\202606C1", 1.0, 1.2)), std::nullopt) << "no underlying product";
    EXPECT_EQ(greeks_of(quote("KMX\\au_o\\202602C560", 1.0, 1.2)), std::nullopt) << "expired";
    auto& prices = app.state().get<state::MarketDataPriceCache>();
    // Empties the whole cache, the future's price included. The same call_560 tick gives greeks in
    // the tests above, so the missing underlying price is what stops it.
    prices.clear();
    EXPECT_EQ(greeks_of(quote(call_560, 2.0, 2.2)), std::nullopt) << "no underlying tick";
}

TEST_F(GreeksOnTicks, TheLastReleaseAndTheLogoutForgetTheResults) {
    ASSERT_TRUE(greeks_of(quote(call_560, 2.0, 2.2)));
    ASSERT_TRUE(greeks_of(quote(call_600, 0.1, 0.12)));
    // The panel was the only holder of call_560, so this release drops its cached result;
    // call_600, still held by the same panel, keeps its own.
    ASSERT_TRUE(app.state().get<state::MarketDataGreeksSubState>().remove_symbols(panel, {call_560}));
    EXPECT_EQ(cached(call_560), std::nullopt);
    EXPECT_TRUE(cached(call_600));
    services::auth_services::empty_broker_caches(app);
    EXPECT_EQ(cached(call_600), std::nullopt);
    EXPECT_EQ(greeks_of(quote(call_600, 0.1, 0.12)), std::nullopt) << "nobody holds it after the logout";
}

}  // namespace
