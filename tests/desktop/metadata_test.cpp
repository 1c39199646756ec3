// The instrument metadata: contract keys, the product catalogue's revision rules, the
// contract cache, the contract search over a fixture, and the contract lists and product
// snapshot against a fake Zelk worker (mode `zelk`) and a fake driver (mode `vj`).

#include <gtest/gtest.h>

#include <thread>

#include "desktop/domain/metadata_dm/contract_keys.hpp"
#include "desktop/domain/metadata_dm/contract_search.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/metadata_services/product_metadata_manager.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/fake_driver.hpp"
#include "tests/desktop/fake_zelk_worker.hpp"
#include "tests/desktop/metadata_services_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vozira_kelvo;
namespace mdm = domain::metadata_dm;
namespace json = vozira_shared::json;
using services::metadata_services::ContractLists;
using services::metadata_services::ContractMetadataManager;
using services::metadata_services::ProductMetadataManager;
using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

// Fills three fields and leaves the rest at their defaults. The tick doubles as a marker: two
// products whose keys are equal can still be told apart by it when a test asks which one was kept.
Product product(std::string exchange, std::string name, double tick = 1) {
    Product p;
    p.exchange_name = std::move(exchange);
    p.product_name = std::move(name);
    p.tick_size = tick;
    return p;
}

// Only the date is required. An absent kind makes a plain contract, and tests that need two
// contracts of one date tell them apart by strike or term.
Contract contract(std::string date, std::optional<OptionKind> kind = std::nullopt, std::optional<double> strike = {},
                  std::optional<std::string> term = {}) {
    Contract c;
    c.contract_date = std::move(date);
    c.c_p = kind;
    c.strike_price = strike;
    c.contract_term = std::move(term);
    return c;
}

// Dereferences the key without a check, so it may be given only snapshots whose products all have
// one. Products without a key are dropped on the way into the state, which is what makes this
// hold.
std::vector<std::string> keys_of(const state::ProductMetadataSnapshot& snapshot) {
    std::vector<std::string> keys;
    for (const auto& p : snapshot.products) keys.push_back(*mdm::catalogue_product_key(p));
    return keys;
}

// ---- Keys ----

TEST(ContractKeys, SplitParseAndTokenTakeSegmentsVerbatim) {
    using Parts = mdm::ContractIdParts;
    // Two backslashes are the minimum. Text after a third is cut off, and empty segments are kept
    // as they are, so a bare pair of backslashes still splits into three empty parts.
    EXPECT_EQ(mdm::split_contract_id("SHFE\\ag\\202501"), (Parts{"SHFE", "ag", "202501"}));
    EXPECT_EQ(mdm::split_contract_id("SHFE\\ag\\202501\\x"), (Parts{"SHFE", "ag", "202501"}));
    EXPECT_EQ(mdm::split_contract_id("\\\\"), (Parts{"", "", ""}));
    EXPECT_EQ(mdm::split_contract_id("SHFE\\au\\M25"), (Parts{"SHFE", "au", "M25"}));
    for (const char* none : {"SHFE\\ag", "", "SHFE"}) EXPECT_EQ(mdm::split_contract_id(none), std::nullopt) << none;

    // The kind is read from the third segment and must be the exact lower-case word; a fourth
    // segment is ignored.
    EXPECT_EQ(mdm::parse_product_kind_key("SHFE\\au\\call"), std::pair(std::string("SHFE\\au"), OptionKind::call));
    EXPECT_EQ(mdm::parse_product_kind_key("SHFE\\au\\put\\x"), std::pair(std::string("SHFE\\au"), OptionKind::put));
    for (const char* none : {"SHFE\\au\\Call", "SHFE\\au\\c", "SHFE\\au"})
        EXPECT_EQ(mdm::parse_product_kind_key(none), std::nullopt) << none;

    // The token is the second segment in upper case. With no second segment, or an empty one, it
    // is an empty string and not an error.
    EXPECT_EQ(mdm::extract_product_token("shfe\\au\\202501"), "AU");
    EXPECT_EQ(mdm::extract_product_token("SHFE"), "");
    EXPECT_EQ(mdm::extract_product_token("SHFE\\"), "");
}

// The two functions differ where one name is empty. The catalogue key still joins both names, so
// an exchange alone gives "CME\", while the preload code needs two usable parts and gives none.
TEST(ContractKeys, CatalogueKeysAndPreloadCodesTrimNamesAndRefuseBackslashesOnly) {
    struct Case {
        Product product;
        std::optional<std::string> catalogue;
        std::optional<std::string> preload;
    };
    // A name that already holds a whole code is preloaded without the exchange in front: exchange
    // "Q" with product "\A\B\" gives "A\B", although its catalogue key keeps every backslash. The
    // key is refused only when nothing but backslashes is left after trimming, as with a blank and
    // a tab.
    const Case cases[] = {
        {product("CME", "ES"), "CME\\ES", "CME\\ES"},
        {product(" CME ", "ES\u3000"), "CME\\ES", "CME\\ES"},
        {product("CME", " "), "CME\\", std::nullopt},
        {product("", "ES"), "\\ES", std::nullopt},
        {product(" ", "\t"), std::nullopt, std::nullopt},
        {product("\\", "\\"), std::nullopt, std::nullopt},
        {product("", "SHFE\\ag"), "\\SHFE\\ag", "SHFE\\ag"},
        {product("Q", "\\A\\B\\"), "Q\\\\A\\B\\", "A\\B"},
        {product("Z\\W", ""), "Z\\W\\", "Z\\W"},
    };
    for (const auto& c : cases) {
        const auto label = c.product.exchange_name + "|" + c.product.product_name;
        EXPECT_EQ(mdm::catalogue_product_key(c.product), c.catalogue) << label;
        EXPECT_EQ(mdm::preload_product_code(c.product), c.preload) << label;
    }
    // Four products give two codes: the first two are equal once trimmed, and the last has no
    // product name. The result comes in byte order, so "A\B" precedes "SHFE\ag" though it was
    // given later.
    EXPECT_EQ(services::metadata_services::contract_preload_codes(
                  {product("SHFE", "ag"), product(" SHFE ", " ag "), product("", "A\\B"), product("SHFE", "")}),
              (std::vector<std::string>{"A\\B", "SHFE\\ag"}));
}

// ---- The product catalogue ----

TEST(BrokerMetadataState, TheAbsentStateReadsAsEmptyAndEachWriteHasItsRevisionRule) {
    // A state nobody has written to reads as revision 0 with loading complete, so a reader does
    // not take it for a load in progress.
    state::BrokerMetadataState metadata;
    auto empty = metadata.snapshot();
    EXPECT_TRUE(empty.products.empty());
    EXPECT_EQ(empty.revision, 0u);
    EXPECT_TRUE(empty.loading_complete);
    EXPECT_FALSE(empty.enum_mappings);

    // Created by each writer with its own first revision.
    struct First {
        std::function<void(state::BrokerMetadataState&)> write;
        std::uint64_t revision;
        bool present_after;  // a later upsert of one product then gives revision + 1
    };
    // An upsert that stores nothing because its product has no key still creates the state, at
    // revision 0. An upsert of an empty list does not create it at all. Setting an empty product
    // list or empty mappings counts as a write and starts at 1.
    const First firsts[] = {
        {[](auto& s) { s.set_products({}); }, 1, true},
        {[](auto& s) { s.upsert_products({product("CME", "ES")}); }, 1, true},
        {[](auto& s) { s.upsert_products({product(" ", "")}); }, 0, true},
        {[](auto& s) { s.upsert_products({}); }, 0, false},
        {[](auto& s) { s.set_loading_complete(false); }, 1, true},
        {[](auto& s) { s.set_enum_mappings({}); }, 1, true},
    };
    for (std::size_t i = 0; i < std::size(firsts); ++i) {
        state::BrokerMetadataState s;
        firsts[i].write(s);
        EXPECT_EQ(s.snapshot().revision, firsts[i].revision) << i;
        // The follow-up write shows where counting goes on: after set_products the revision goes
        // from 1 to 2, while after the empty upsert this is the first real write and gives 1.
        s.upsert_products({product("X", "Y")});
        EXPECT_EQ(s.snapshot().revision, firsts[i].present_after ? firsts[i].revision + 1 : 1) << i;
    }
}

TEST(BrokerMetadataState, ProductsAreKeyedByTrimmedNamesInByteOrderAndReplacedWhole) {
    state::BrokerMetadataState metadata;
    // Six products leave four keys. The two ES entries share a key once trimmed and the later one
    // wins, hence the tick of 2 below; the blank one has no key. "ES" and "es" stay apart because
    // case counts, and upper case sorts first.
    metadata.set_products({product("CME", "ES", 1), product(" CME ", "ES ", 2), product(" ", ""), product("CME", ""),
                           product("CME", "es"), product("ABC", "Z")});
    auto held = metadata.snapshot();
    EXPECT_EQ(keys_of(held), (std::vector<std::string>{"ABC\\Z", "CME\\", "CME\\ES", "CME\\es"}));
    EXPECT_EQ(metadata.get_product("CME\\ES")->tick_size, 2);
    // Trimming happens when products are stored, not when they are looked up, so a caller must
    // pass the key in its stored form.
    EXPECT_FALSE(metadata.get_product(" CME\\ES"));
    EXPECT_TRUE(metadata.get_product("CME\\"));
    EXPECT_EQ(held.revision, 1u);

    metadata.set_loading_complete(false);
    // Repeating the same flag is no change, so the two calls raise the revision once, from 1 to 2.
    metadata.set_loading_complete(false);
    EXPECT_EQ(metadata.snapshot().revision, 2u);
    // Replacing the products with an empty list is a write like any other: it raises the revision
    // to 3, unlike clear(), which takes it back to 0.
    metadata.set_products({});
    EXPECT_TRUE(metadata.snapshot().products.empty());
    EXPECT_EQ(metadata.snapshot().revision, 3u);
    metadata.set_enum_mappings({});
    EXPECT_EQ(metadata.snapshot().revision, 4u);

    // Clearing returns to the absent state, so the count starts over: the next write is revision 1
    // again. A revision therefore orders writes only between two clears.
    metadata.clear();
    EXPECT_EQ(metadata.snapshot().revision, 0u);
    EXPECT_FALSE(metadata.get_product("CME\\ES"));
    metadata.set_products({product("CME", "ES")});
    EXPECT_EQ(metadata.snapshot().revision, 1u);
    // The false set before the clear has not carried over into the new state.
    EXPECT_TRUE(metadata.snapshot().loading_complete);
}

// ---- The contract cache ----

TEST(ContractMetadataState, ListsReplaceAProductsSetWholeAndLookUpsAreExact) {
    state::ContractMetadataState contracts;
    // The generation is read before the lists are asked for and handed back with them, which lets
    // the cache tell whether it was cleared in between.
    const auto gen = contracts.generation();
    // Within one list a date is held once and the later contract wins, so ag ends with one
    // contract of strike 2. The empty list for cu is stored too: it means "known to have none" and
    // differs from a product that is not held.
    EXPECT_TRUE(contracts.upsert_contracts({{"SHFE\\ag", {contract("202501", {}, 1), contract("202501", {}, 2)}},
                                            {"SHFE\\au", {contract("202501"), contract("202505")}},
                                            {"SHFE\\cu", {}}},
                                           gen));
    EXPECT_EQ(contracts.get_contracts("SHFE\\ag")->size(), 1u);
    EXPECT_EQ(contracts.find_contract("SHFE\\ag", "202501")->strike_price, 2);
    EXPECT_EQ(contracts.get_contracts("SHFE\\cu"), std::vector<Contract>{});
    EXPECT_FALSE(contracts.find_contract("SHFE\\cu", "202501"));
    // The cache does not trim its keys either; a leading blank makes it another product.
    EXPECT_FALSE(contracts.get_contracts(" SHFE\\ag"));
    EXPECT_FALSE(contracts.find_contract(" SHFE\\ag", "202501"));

    // The new list replaces the old one and is not merged with it: 202501 and 202505 are gone. The
    // size counts products, empty ones included, so it stays at 3.
    EXPECT_TRUE(contracts.upsert_contracts({{"SHFE\\au", {contract("202512")}}}, gen));
    EXPECT_EQ(contracts.get_contracts("SHFE\\au"), std::vector<Contract>{contract("202512")});
    EXPECT_EQ(contracts.size(), 3u);

    // A clear moves the generation on: lists asked for before it are not stored after it.
    contracts.clear();
    EXPECT_FALSE(contracts.get_contracts("SHFE\\au"));
    // The same generation was accepted twice before the clear and is refused after it, and the
    // refusal leaves the cache empty.
    EXPECT_FALSE(contracts.upsert_contracts({{"SHFE\\au", {contract("202512")}}}, gen));
    EXPECT_EQ(contracts.size(), 0u);
}

TEST(ContractMetadataState, OnlyAHeldOptionContractParsesForPricing) {
    state::ContractMetadataState contracts;
    // Of the four contracts only the call has both a kind and a strike. The others lack both, the
    // strike, or the kind.
    ASSERT_TRUE(contracts.upsert_contracts({{"SHFE\\ag", {contract("202501"), contract("202501C6000", OptionKind::call, 6000),
                                                           contract("202501P", OptionKind::put), contract("202502", {}, 5)}}},
                                           contracts.generation()));
    const auto parsed = services::metadata_services::parse_contract(contracts, "SHFE\\ag\\202501C6000");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->contract, contract("202501C6000", OptionKind::call, 6000));
    EXPECT_EQ((std::vector<std::string>{parsed->exchange, parsed->product, parsed->contract_date}),
              (std::vector<std::string>{"SHFE", "ag", "202501C6000"}));
    EXPECT_EQ(parsed->option_kind, OptionKind::call);
    EXPECT_EQ(parsed->strike_price, 6000);
    // The first three are held but incomplete as options. The rest fail on the way there: a
    // product that is not held, too few segments, and a date that differs by the case of one
    // letter.
    for (const char* id : {"SHFE\\ag\\202501", "SHFE\\ag\\202501P", "SHFE\\ag\\202502", "SHFE\\au\\202501C6000",
                           "SHFE\\ag", "SHFE\\ag\\202501c6000"})
        EXPECT_FALSE(services::metadata_services::parse_contract(contracts, id)) << id;
}

TEST(ContractMetadataState, ASearchStopsAtItsLimitAndKeepsToItsScope) {
    state::ContractMetadataState contracts;
    std::vector<Contract> twenty;
    // Adding 100 keeps the month part at three digits, so the dates run from 2025101 to 2025120
    // with equal length.
    for (int month = 1; month <= 20; ++month) twenty.push_back(contract("2025" + std::to_string(100 + month)));
    contracts.upsert_contracts({{"SHFE\\au", twenty}, {"SGX\\au", {contract("202501")}}}, contracts.generation());
    const auto au = mdm::ContractQuery::of("au");
    EXPECT_EQ(contracts.search_contracts(std::nullopt, au, 5).size(), 5u);
    EXPECT_TRUE(contracts.search_contracts(std::nullopt, au, 0).empty());
    // A scope that is not held finds nothing; the search does not fall back to all products.
    EXPECT_TRUE(contracts.search_contracts(std::string("LME\\au"), au, 50).empty());
    const auto scoped = contracts.search_contracts(std::string("SGX\\au"), au, 50);
    ASSERT_EQ(scoped.size(), 1u);
    EXPECT_EQ(scoped[0].first, "SGX\\au");
}

// ---- Search rules ----

TEST(ContractSearchRules, QueryAndContractVariants) {
    using Texts = std::vector<std::string>;
    // Compacting turns letters to upper case and drops backslashes, blanks (the ideographic one
    // too), hyphens, underscores and slashes, so differently typed forms of one contract become
    // the same text.
    EXPECT_EQ(mdm::compact_key("shfe\\au\\202501"), "SHFEAU202501");
    EXPECT_EQ(mdm::compact_key("au 2501\u3000-_/x"), "AU2501X");
    // A year and month of four digits is also tried with the century and as a futures month code:
    // 2501 gives 202501 and F25, F being January. Without letters in front, as in the next line,
    // there is no month-code form.
    EXPECT_EQ(mdm::compact_query_variants("au2501"), (Texts{"AU202501", "AU2501", "AUF25"}));
    EXPECT_EQ(mdm::compact_query_variants("2501"), (Texts{"202501", "2501"}));
    // A one-digit year is left as typed, while a two-digit year after a month letter gains its
    // century in the next line.
    EXPECT_EQ(mdm::compact_query_variants("auf5"), (Texts{"AUF5"}));
    EXPECT_EQ(mdm::compact_query_variants("AUF25"), (Texts{"AUF2025", "AUF25"}));
    EXPECT_EQ(mdm::compact_query_variants("au202503"), (Texts{"AU202503", "AUH25"}));
    EXPECT_EQ(mdm::compact_query_variants(" \\ "), Texts{});
    // The month-code form carries the product alone, and the full form carries the exchange as
    // well. A date such as M25 is not a year and month, so only the full form remains.
    EXPECT_EQ(mdm::compact_contract_variants("SHFE\\au", contract("202501")), (Texts{"AUF25", "SHFEAU202501"}));
    EXPECT_EQ(mdm::compact_contract_variants("SHFE\\au", contract("M25")), (Texts{"SHFEAUM25"}));
    EXPECT_TRUE(mdm::is_alpha_only_query("AU"));
    EXPECT_FALSE(mdm::is_alpha_only_query("AU.X"));
    EXPECT_FALSE(mdm::is_alpha_only_query("AU2"));
    // The query has to sit at the end of the contract's text; AUF in AUF25 is at its start and
    // does not count.
    EXPECT_TRUE(mdm::matches_alpha_numeric_suffix("XAUF25", "AUF25"));
    EXPECT_TRUE(mdm::matches_alpha_numeric_suffix("SHFEAU202501", "AU202501"));
    EXPECT_FALSE(mdm::matches_alpha_numeric_suffix("AUF25", "AUF"));

    // A block of texts may hold a part only when it has each of the part's byte pairs; a
    // part of one byte, or none, has no pairs to lack.
    mdm::BytePairs block(std::string_view("KMXB00042202601"));
    // Both texts share one set of pairs, so a yes merely means a closer look is worth it. MXAU
    // would pass with MX from the first text and XA and AU from the second, though neither holds
    // it. A no is final.
    block.add("XAUF25");
    for (const char* held : {"B00042", "KMX", "AUF2", "0", "", "F25"})
        EXPECT_TRUE(block.may_hold(mdm::BytePairs(std::string_view(held)))) << held;
    EXPECT_FALSE(block.may_hold(mdm::BytePairs(std::string_view("F5"))));
}

// The search command over a fixture held in the contract cache.
class ContractSearch : public ::testing::Test {
protected:
    // Declared first because the services below are built with its address; members are
    // constructed in the order they are declared.
    vk_test::NatsServer server;
    vk_test::MetadataServices services{
        vozira_shared::nats::NatsConnectionManager::new_disconnected(server.url(), {vk_test::fast_options()})};
    // Short names for members of services, not copies. They must stay below it, since they bind to
    // it during construction.
    state::BrokerMetadataState& products = services.products;
    state::ContractMetadataState& contracts = services.contracts;
    state::BrokerConnectionState& connections = services.connections;
    services::broker_services::OstrelRuntimeSupervisor& runtimes = services.runtimes;
    state::SessionState& sessions = services.sessions;
    ContractMetadataManager& manager = services.manager;
    ProductMetadataManager& catalogue = services.catalogue;

    void SetUp() override {
        use_mode("zelk");
        // The au dates are given out of order so that the sorted results below prove something,
        // and SGX\xau is there as a product whose token ends in that of SHFE\au.
        contracts.upsert_contracts({{"SHFE\\au", {contract("202505"), contract("202501")}},
                                    {"SHFE\\ag", {contract("202501")}},
                                    {"SGX\\zuc", {contract("202505")}},
                                    {"SGX\\xau", {contract("202501")}}},
                                   contracts.generation());
    }
    void use_mode(const std::string& id) { services.use_mode(id); }
    std::vector<std::string> search(std::string query, std::optional<std::uint16_t> limit = {},
                                    std::optional<std::string> scope = {}) {
        std::vector<std::string> ids;
        // The request takes the scope before the limit, the reverse of this helper's parameters.
        // An absent limit is passed on as absent, so the manager's own default applies.
        for (const auto& item : manager.search_contracts({std::move(query), std::move(scope), limit}))
            ids.push_back(item.contract_id);
        return ids;
    }
};

TEST_F(ContractSearch, RanksAndNarrowsAsTheTraderTypes) {
    using Ids = std::vector<std::string>;
    struct Case {
        std::string typed;
        Ids found;
    };
    // A query of letters alone goes by the product token: "au" finds SHFE\au but not xau, and
    // "shfeau" finds nothing although the compacted key begins with it. "AUF25" puts the exact
    // SHFE\au first, while "auf5" favours neither and the keys' byte order puts SGX ahead.
    const Case cases[] = {
        {"au", {"SHFE\\au\\202501", "SHFE\\au\\202505"}},
        {"AU", {"SHFE\\au\\202501", "SHFE\\au\\202505"}},
        {"au2501", {"SHFE\\au\\202501"}},
        {"au 2501", {"SHFE\\au\\202501"}},
        {"AUF25", {"SHFE\\au\\202501", "SGX\\xau\\202501"}},
        {"auf5", {"SGX\\xau\\202501", "SHFE\\au\\202501"}},
        {"202501", {"SGX\\xau\\202501", "SHFE\\ag\\202501", "SHFE\\au\\202501"}},
        {"2501", {"SGX\\xau\\202501", "SHFE\\ag\\202501", "SHFE\\au\\202501"}},
        {"SHFE\\au\\2025", {"SHFE\\au\\202501", "SHFE\\au\\202505"}},
        {"SHFE\\AU\\202501", {"SHFE\\au\\202501"}},
        {"shfeau", {}},
        {"SHFE\\au", {}},
        {"  ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.typed), c.found) << c.typed;

    // Asks for the rank directly, with the contract date fixed at 202501. Lower ranks come first
    // in the results.
    auto rank = [](std::string key, std::string typed) {
        return mdm::search_rank(mdm::extract_product_token(key), mdm::ContractForms(key, contract("202501")),
                                mdm::ContractQuery::of(typed));
    };
    // Rank 0 is the whole month-code form, AUF25.
    EXPECT_EQ(rank("SHFE\\au", "AUF25"), 0);
    // XAUF25 merely ends in the query, which gives rank 2.
    EXPECT_EQ(rank("SGX\\xau", "AUF25"), 2);
    // Compacted to SHFEAU2025, the query is the beginning of SHFEAU202501, which gives rank 1.
    EXPECT_EQ(rank("SHFE\\au", "SHFE\\au\\2025"), 1);
    // AUF25 is among the variants of au2501, yet this does not earn the rank 0 that typing AUF25
    // itself does.
    EXPECT_EQ(rank("SHFE\\au", "au2501"), 2);
}

TEST_F(ContractSearch, LimitsScopeTermsAndItemFields) {
    std::vector<Contract> many;
    // 600 contracts are more than the upper limit, so the 500 found below come from the limit and
    // not from running out of matches.
    for (int i = 0; i < 600; ++i) many.push_back(contract(std::to_string(300000 + i)));
    contracts.upsert_contracts({{"LME\\zz", many}}, contracts.generation());
    // The limit is brought into the range 1 to 500: 0 becomes 1 and 1000 becomes 500. Without one,
    // 100 applies.
    EXPECT_EQ(search("zz", 0).size(), 1u);
    EXPECT_EQ(search("zz", 1000).size(), 500u);
    EXPECT_EQ(search("zz").size(), 100u);

    // The scope as sent, trimmed; no narrowing inside it.
    const auto scoped = manager.search_contracts({"2501", std::string(" SGX\\xau "), std::nullopt});
    ASSERT_EQ(scoped.size(), 1u);
    EXPECT_EQ(scoped[0].product_code, "SGX\\xau");
    // A blank scope counts as no scope, so the three products with a 202501 contract are found as
    // in an open search.
    EXPECT_EQ(search("2501", {}, std::string("  ")).size(), 3u);

    // A term that holds the query is a match of the last rank; a strike that is not finite
    // is written as null.
    contracts.upsert_contracts({{"LME\\opt", {contract("202601", OptionKind::call, std::nan(""), "Weekly W1")}}},
                               contracts.generation());
    // The term is compared without regard to case: "weekly w1" finds "Weekly W1".
    const auto by_term = manager.search_contracts({"weekly w1", std::nullopt, std::nullopt});
    ASSERT_EQ(by_term.size(), 1u);
    EXPECT_EQ(json::write_text(by_term[0]),
              R"({"contract_id":"LME\\opt\\202601","product_code":"LME\\opt","contract_date":"202601",)"
              R"("contract_term":"Weekly W1","c_p":"call","strike_price":null,"expiry_date":null})");

    // A query of a megabyte matches nothing.
    EXPECT_TRUE(search(std::string(1 << 20, 'a') + "1").empty());
    // This one is digits throughout, so it has no product part, unlike the letters with a closing
    // digit above.
    EXPECT_TRUE(search("1" + std::string(1 << 20, '2')).empty());
}

TEST(ContractSearchRequest, ReadsObjectsAndShortArraysAndRefusesBadMembers) {
    using Request = mdm::ContractSearchRequest;
    struct Case {
        std::string text;
        std::optional<Request> read;
    };
    // A null reads like an absent member, and unknown members are skipped. The limit must be a
    // whole number from 0 to 65535, so 65536 is refused and not wrapped around. An array gives the
    // members in order and may end early, but it needs the query and may not hold a fourth
    // element. A repeated member is refused.
    const Case cases[] = {
        {R"({"query":"au"})", Request{"au", {}, {}}},
        {R"({"query":"au","product_code":null,"limit":null,"other":[1]})", Request{"au", {}, {}}},
        {R"({"query":"au","product_code":"SHFE\\au","limit":65535})", Request{"au", "SHFE\\au", 65535}},
        {R"(["au"])", Request{"au", {}, {}}},
        {R"(["au",null,7])", Request{"au", {}, 7}},
        {R"({"product_code":"x"})", std::nullopt},
        {R"({"query":"au","limit":65536})", std::nullopt},
        {R"({"query":"au","limit":-1})", std::nullopt},
        {R"({"query":"au","limit":1.5})", std::nullopt},
        {R"({"query":"au","query":"ag"})", std::nullopt},
        {R"({"query":1})", std::nullopt},
        {R"([])", std::nullopt},
        {R"(["au",null,7,1])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<Request>(c.text);
        // An assertion that ends the test, since the values are dereferenced below only if both
        // sides agree on having one.
        ASSERT_EQ(bool(read), c.read.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.read) << c.text;
        }
    }
}

TEST(MetadataSnapshot, LeavesOutMappingsItDoesNotHold) {
    // Mappings that are not held leave out the member itself; it is not written as null. Once
    // present they are written with their groups, even though nothing was filled in.
    EXPECT_EQ(json::write_text(mdm::MetadataSnapshot{}), R"({"products":[],"revision":0,"loading_complete":true})");
    mdm::MetadataSnapshot with;
    with.enum_mappings.emplace();
    EXPECT_NE(json::write_text(with).find(R"("enum_mappings":{"strategy_control_action":{})"), std::string::npos);
}

// ---- Contract lists against a fake Zelk worker ----

class ContractListRequests : public ContractSearch {
protected:
    // Belongs to the derived class, so it is built after the server it connects to and destroyed
    // before it.
    vk_test::FakeZelkWorker worker{server.url()};

    // Replaces the base class's SetUp without calling it, so these tests start with an empty
    // contract cache.
    void SetUp() override {
        use_mode("zelk");
        sessions.set_vozira_kelvo_session({"alice", "tok", {}});
        sessions.set_broker_instance_session({"zelk", "alice"}, {"alice", "tok", {}});
    }
    auto list(std::vector<std::string> keys) { return vk_test::run_task(manager.contract_list(std::move(keys))); }
    std::vector<std::string> queries() {
        std::vector<std::string> out;
        // The query member is itself JSON text, an array of product codes inside a string. The
        // tests compare that inner text or read it a second time.
        for (const auto& body : worker.bodies("metadata.contract-list.req"))
            out.push_back(json::read_text<vozira_shared::nats::nats_payload::ostrel::GetMetaDataRequest>(body)->query.value());
        return out;
    }
};

TEST_F(ContractListRequests, MissingProductsAreAskedForOnceHeldOnesCostNothing) {
    worker.answer("metadata.contract-list.req",
                  R"({"ok":true,"data":{"contracts_by_product":{"SHFE\\ag":[)"
                  R"({"contract_date":"202512","tick_size":1},{"contract_date":"202501","tick_size":1,"contract_term":"a"},)"
                  R"({"contract_date":"202501","tick_size":1,"contract_term":"b"}],"SHFE\\cu":[]}}})");
    auto first = list({"SHFE\\ag", "SHFE\\ag"});
    ASSERT_TRUE(first) << first.error();
    // A product asked for twice is passed on twice, but still in a single request.
    EXPECT_EQ(queries(), std::vector<std::string>{R"(["SHFE\\ag","SHFE\\ag"])"});
    ASSERT_EQ(first->size(), 2u);  // the worker's answer as it came, the unasked product too
    const auto& ag = first->at("SHFE\\ag");
    ASSERT_EQ(ag.size(), 3u);
    EXPECT_EQ(ag[0].contract_term, "a");  // sorted by date, equal dates in their answered order
    EXPECT_EQ(ag[1].contract_term, "b");
    EXPECT_EQ(ag[2].contract_date, "202512");
    // The cache holds one contract for a date, so of the two for 202501 the later one stays, while
    // the caller's answer above kept both.
    EXPECT_EQ(contracts.find_contract("SHFE\\ag", "202501")->contract_term, "b");

    // Held products (an empty one too) cost no request; the worker leaving one out means it
    // is missing from the answer and asked for again.
    auto second = list({"SHFE\\cu", "SHFE\\ag", "SHFE\\zn"});
    ASSERT_TRUE(second);
    // The worker repeats its earlier reply, which has no zn. An omission is not stored as an empty
    // list, so the next call for zn goes out again and makes the third request.
    EXPECT_EQ(queries().back(), R"(["SHFE\\zn"])");
    EXPECT_FALSE(second->contains("SHFE\\zn"));
    EXPECT_EQ(second->at("SHFE\\cu"), std::vector<Contract>{});
    ASSERT_TRUE(list({"SHFE\\zn"}));
    EXPECT_EQ(queries().size(), 3u);
    ASSERT_TRUE(list({"SHFE\\cu", "SHFE\\ag"}));
    EXPECT_EQ(queries().size(), 3u);

    // The option series of a product: only its contracts of that kind.
    worker.answer("metadata.contract-list.req",
                  R"({"ok":true,"data":{"contracts_by_product":{"SHFE\\au":[{"contract_date":"202512","c_p":"put","tick_size":1},)"
                  R"({"contract_date":"202501","c_p":"call","tick_size":1},{"contract_date":"202503","tick_size":1}]}}})");
    // SHFE\au is not held yet, so this goes through a fetch as well. Of the three contracts the
    // put and the one without a kind are left out.
    EXPECT_EQ(vk_test::run_task(manager.resolve_contract_ids_for_kind("SHFE\\au", OptionKind::call)).value(),
              std::vector<std::string>{"SHFE\\au\\202501"});
}

TEST_F(ContractListRequests, AFailedFetchFailsTheWholeCallAndStoresNothing) {
    struct Case {
        vk_test::Reply reply;
        std::string code;
        std::string message;
    };
    // A refusal from the worker keeps its own code. Replies that cannot be used become MD0007: a
    // contract without a date, text that is not JSON, a success without data, and a failure
    // without an error.
    const Case cases[] = {
        {R"({"ok":true,"data":{"contracts_by_product":{"SHFE\\ag":[{"tick_size":1}]}}})", "MD0007", "Unknown error"},
        {R"({"ok":true})", "MD0007", "adapter returned empty ack payload"},
        {R"({"ok":false})", "MD0007", "adapter returned malformed ack"},
        {vk_test::refusal("AU0109"), "AU0109", "refused"},
        {R"(not json)", "MD0007", "Unknown error"},
    };
    // One of the two products is held, so the calls below show that a failed fetch gives no
    // partial answer, not even for cu.
    contracts.upsert_contracts({{"SHFE\\cu", {contract("202501")}}}, contracts.generation());
    for (const auto& c : cases) {
        worker.answer("metadata.contract-list.req", c.reply);
        auto failed = list({"SHFE\\cu", "SHFE\\ag"});
        ASSERT_FALSE(failed) << *c.reply;
        EXPECT_EQ(failed.error().error_code, c.code) << *c.reply;
        EXPECT_EQ(failed.error().error_msg, c.message) << *c.reply;
        // Nothing may be stored here, for a held ag would let the next case be answered without
        // reaching the worker.
        EXPECT_FALSE(contracts.get_contracts("SHFE\\ag")) << *c.reply;
    }
    sessions.clear_vozira_kelvo_session();
    EXPECT_EQ(list({"SHFE\\ag"}).error().error_msg, "No active user session found.");
}

TEST_F(ContractListRequests, AReplyThatArrivesAfterAClearIsAnsweredButNotStored) {
    // The delay holds the reply back long enough for the clear below to fall between request and
    // answer.
    worker.answer("metadata.contract-list.req", vk_test::contract_lists, 2s);
    std::optional<vozira_shared::Result<ContractLists, vozira_shared::error::ApiError>> late;
    std::thread asking([&] { late = list({"KMX\\al"}); });
    // Waits until the worker has seen the request, which proves the call took its generation
    // before the clear. Clearing earlier would test an ordinary fetch.
    ASSERT_TRUE(vk_test::eventually([&] { return queries().size() == 1; }, 10s));
    contracts.clear();  // a logout while the request is out
    // The thread writes to late, so it must be joined before late is read.
    asking.join();
    ASSERT_TRUE(late && *late);
    EXPECT_TRUE((*late)->contains("KMX\\al"));
    // The caller still gets its lists, but the generation they were asked under has passed, so a
    // logout is not undone by a late reply.
    EXPECT_EQ(contracts.size(), 0u);
}

TEST_F(ContractListRequests, ThePreloadAsksInBatchesOfTwelveAndStopsOnceTheCacheWasCleared) {
    std::vector<std::string> codes;
    // 25 codes, p100 to p124, make batches of 12, 12 and 1, so the last request holds p124 alone.
    for (int i = 0; i < 25; ++i) codes.push_back("KMX\\p" + std::to_string(100 + i));
    worker.answer("metadata.contract-list.req", vk_test::refusal("MD0001"));  // failed batches are skipped
    vk_test::run_task(vk_test::finished(manager.preload_in_batches(codes, contracts.generation())));
    const auto asked = queries();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(json::read_text<std::vector<std::string>>(asked[0])->size(), 12u);
    EXPECT_EQ(json::read_text<std::vector<std::string>>(asked[1])->size(), 12u);
    EXPECT_EQ(json::read_text<std::vector<std::string>>(asked[2]).value(), std::vector<std::string>{"KMX\\p124"});

    // A clear while the first batch is out: nothing stored, no further batch.
    worker.answer("metadata.contract-list.req", vk_test::contract_lists, 2s);
    // Runs on its own thread so that the cache can be cleared during the first batch. The failed
    // run above stored nothing, so all 25 codes are still missing and would again need three
    // requests.
    std::thread preload([&] { vk_test::run_task(vk_test::finished(manager.preload_in_batches(codes, contracts.generation()))); });
    // The count goes on from the three requests of the first run, so the fourth is the first batch
    // of this one. It still being 4 after the join shows that the second batch was not sent.
    ASSERT_TRUE(vk_test::eventually([&] { return queries().size() == 4; }, 10s));
    contracts.clear();
    preload.join();
    EXPECT_EQ(queries().size(), 4u);
    EXPECT_EQ(contracts.size(), 0u);
}

// ---- Mode `vj`: the first connected CQG connection serves ----

class VjMetadata : public ContractSearch {
protected:
    // Shared with the supervisor, so the test can go on reading the recorded calls and setting
    // failures after the driver is registered.
    std::shared_ptr<vk_test::FakeDriver> driver = std::make_shared<vk_test::FakeDriver>();

    // The base class's SetUp is not run, so the contract cache is empty and the mode is vj.
    void SetUp() override {
        use_mode("vj");
        runtimes.register_driver(driver);
    }
    // A connection has to be known in two places: the supervisor, which reaches the driver, and
    // the connection state, which holds its name and status.
    void connected(const std::string& id, const std::string& name) {
        services::broker_services::BrokerConnectionRecord record;
        record.connection_id = id;
        record.display_name = name;
        record.status = domain::broker_dm::BrokerConnectionStatus::connected;
        ASSERT_TRUE(vk_test::run_task(runtimes.connect(record, {"u", "p"})));
        connections.upsert(record);
    }
};

TEST_F(VjMetadata, AnEmptyCatalogueLoadsThroughTheFirstConnectionByDisplayName) {
    // B is connected before A, so choosing cqg-a shows that the display name decides and not the
    // order of connecting.
    connected("cqg-b", "B");
    connected("cqg-a", "A");
    // Drops what connecting recorded, so that the list below holds just the catalogue load.
    driver->calls.clear();
    auto snapshot = vk_test::run_task(catalogue.metadata_snapshot());
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(driver->calls, std::vector<std::string>{"products cqg-a within 1"});
    ASSERT_EQ(snapshot->products.size(), 1u);
    EXPECT_EQ(snapshot->products[0].product_name, "cqg-a");
    EXPECT_EQ(snapshot->revision, 1u);

    // Held products, or a load in progress, are answered as they are.
    ASSERT_TRUE(vk_test::run_task(catalogue.metadata_snapshot()));
    products.clear();
    // An empty catalogue alone would start a load; with the flag at false it is taken as being
    // loaded already, and the empty list is returned without a second call to the driver.
    products.set_loading_complete(false);
    EXPECT_TRUE(vk_test::run_task(catalogue.metadata_snapshot())->products.empty());
    EXPECT_EQ(driver->calls.size(), 1u);

    // A failed load is the command's error, the state left as it was.
    products.clear();
    driver->products_failure = vozira_shared::error::ApiError::from_code("MD0001");
    EXPECT_EQ(vk_test::run_task(catalogue.metadata_snapshot()).error().error_code, "MD0001");
    // Still 0 after the clear, so the failed attempt wrote nothing, not even the loading flag, and
    // a later call can try again.
    EXPECT_EQ(products.snapshot().revision, 0u);

    // Contract lists go to the same worker.
    ASSERT_TRUE(vk_test::run_task(manager.contract_list({"KMX\\cu"})));
    // The failure set above is for products alone and is still in place; the contract list
    // succeeds regardless.
    EXPECT_EQ(driver->calls.back(), "contracts cqg-a of 1");
}

TEST_F(VjMetadata, WithoutALiveConnectionTheCatalogueEmptiesAndListsAnswerWhatIsHeld) {
    // Products left from an earlier connection. With none live the snapshot clears them, and
    // revision 0 shows a real clear, since setting an empty list would have raised the count.
    products.set_products({product("CME", "ES")});
    auto snapshot = vk_test::run_task(catalogue.metadata_snapshot());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->products.empty());
    EXPECT_EQ(snapshot->revision, 0u);
    contracts.upsert_contracts({{"KMX\\cu", {contract("202501")}}}, contracts.generation());
    // One product is held and one is not. With nobody to ask, the missing one is left out of the
    // answer and the call still succeeds, unlike a fetch that was tried and failed.
    auto lists = vk_test::run_task(manager.contract_list({"KMX\\cu", "KMX\\al"}));
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->size(), 1u);
    EXPECT_TRUE(driver->calls.empty());
}

}  // namespace
