// The pure parts of the CQG metadata loads: the route memory, the category filter, the
// product list's deduplication, and the contract month rules and name matching.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "workers/ostrel/adapters/cqg/domain/contracts.hpp"
#include "workers/ostrel/adapters/cqg/domain/products.hpp"
#include "workers/ostrel/adapters/cqg/state/metadata_state.hpp"

namespace {

using namespace ostrel::adapters::cqg;

TEST(CqgMetadataState, KeepsEachMemberOfARouteUntilTheSameMemberIsWrittenAgain) {
    CqgMetadataState state;
    // Writing one member creates the route, with the other two still unset. The members can
    // therefore arrive in any order.
    state.update_security_id("CME\\ES", "sec-1");
    EXPECT_EQ(state.route("CME\\ES"), (CqgMetadataRoute{std::nullopt, std::nullopt, "sec-1"}));
    state.update_category_id("CME\\ES", "cat-1");
    state.update_product_root_id("CME\\ES", "root-1");
    state.update_category_id("CME\\ES", "cat-2");
    // The second category id replaces the first and leaves the root and security ids alone.
    EXPECT_EQ(state.route("CME\\ES"), (CqgMetadataRoute{"cat-2", "root-1", "sec-1"}));
    // Codes are compared byte by byte, so a change of case, an outer blank or a bare prefix finds
    // no route.
    for (const char* other : {"cme\\ES", " CME\\ES", "CME\\ES ", "CME"}) EXPECT_FALSE(state.route(other)) << other;
    EXPECT_EQ(state.product_codes(), std::vector<std::string>{"CME\\ES"});
}

TEST(CqgProductLoading, KeepsTheCategoriesAGivenRootNamesAndAllWhenNoneIsGiven) {
    const std::vector<ExchangeCategory> categories{{"1", "CME"}, {"2", "NYMEX"}, {"3", "Eurex"}};
    EXPECT_EQ(filter_exchange_categories(categories, {}), categories);
    // Blank roots are dropped first, and a list of nothing but blanks then counts as no filter.
    EXPECT_EQ(filter_exchange_categories(categories, {" ", ""}), categories);
    // The result follows the order and spelling of the categories, not of the roots, and an
    // unknown root is ignored.
    EXPECT_EQ(filter_exchange_categories(categories, {" eurex", "cme ", "ICE"}),
              (std::vector<ExchangeCategory>{{"1", "CME"}, {"3", "Eurex"}}));
    // A real root without a match gives nothing; it must not fall back to the whole list as blanks
    // do.
    EXPECT_TRUE(filter_exchange_categories(categories, {"nowhere"}).empty());
}

TEST(CqgProductLoading, DedupesByExchangeAndNameAndSortsByBytes) {
    // The multiplier is not part of the key, so it shows which of two equal products was kept.
    auto product = [](std::string exchange, std::string name, double multiplier = 0) {
        Product p;
        p.contract_multiplier = multiplier;
        p.exchange_name = std::move(exchange);
        p.product_name = std::move(name);
        return p;
    };
    auto deduped = dedupe_products({product("CME", "ES", 1), product("CBOT", "ZN"), product("CME", "ES", 2),
                                    product("CME", "E"), product("CME", "es")});
    EXPECT_EQ(deduped, (std::vector<Product>{product("CBOT", "ZN"), product("CME", "E"), product("CME", "ES", 1),
                                             product("CME", "es")}))
        << "the first of a key kept; a prefix first; upper case before lower";
}

TEST(CqgContractLoading, DerivesTheContractMonthByTheFirstRuleThatReads) {
    // A digit group must hold a valid month: 2513 fails, and 2025 is not read as month 25. A month
    // name must stand right before the year, so "jun sept 2025" is September. Digits come before
    // names, as 2606 wins over Sep 2025.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"2506", "202506"},           {"F.US.EP 202506", "202506"}, {"2025", std::nullopt},
        {"2513", std::nullopt},       {"201306", "201306"},         {"212506", std::nullopt},
        {"Jun 2025", "202506"},       {"jun sept 2025", "202509"},  {"Jun Crude 2025", std::nullopt},
        {"ESM25", "202506"},          {"es m25", "202506"},         {"Crude Jun 2025", std::nullopt},
        {"", std::nullopt},           {"ES 2606 Sep 2025", "202606"},
    };
    for (const auto& [text, month] : cases) EXPECT_EQ(contract_month_of_text(text), month) << text;
}

TEST(CqgContractLoading, MatchesASecurityByNameOrByTheProductsLettersAndDigits) {
    EXPECT_TRUE(symbol_matches_product_name(" es ", "ES"));
    // Reduced to letters and digits, the name must begin with the product; "Options on ES" merely
    // ends with it.
    EXPECT_TRUE(symbol_matches_product_name("E-S Futures", "ES"));
    EXPECT_FALSE(symbol_matches_product_name("Options on ES", "ES"));
    // Both sides reduce to nothing here, and two empty texts are no match.
    EXPECT_FALSE(symbol_matches_product_name("--", "-"));
    EXPECT_FALSE(symbol_matches_product_name("ES", ""));
    // Parts after the second are ignored, but a code without a separator is refused.
    EXPECT_EQ(split_product_code("CME\\ES\\x"), (std::pair<std::string, std::string>{"CME", "ES"}));
    EXPECT_FALSE(split_product_code("CME"));
    for (const char* month : {"01", "09", "10", "12"}) EXPECT_TRUE(is_valid_month(month)) << month;
    for (const char* month : {"00", "13", "1", "1a", "001"}) EXPECT_FALSE(is_valid_month(month)) << month;
}

}  // namespace
