// The CQG adapter's market-data parts without a connection: the resolved-contract cache.

#include <gtest/gtest.h>

#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"

namespace {

using namespace ostrel::adapters::cqg;

ResolvedContract contract(std::string symbol, std::uint32_t id = 42) {
    return ResolvedContract{std::move(symbol), "ZCEN25", "Corn Jul 25", 0.25, 0.25, id, 2};
}

TEST(CqgResolvedContracts, AContractTakesARealExchangeOverThePlaceholderButIsNeverRenamedAfter) {
    ResolvedContractCache cache;
    auto stored = remember_resolved_contract(cache, "CQG\\ZC\\202507", contract("CQG\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CQG\\ZC\\202507");

    stored = remember_resolved_contract(cache, "CBOT\\ZC\\202507", contract("CBOT\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CBOT\\ZC\\202507") << "a real exchange replaces the placeholder";
    EXPECT_EQ(cache.resolved_by_contract_id.at(42), stored);

    stored = remember_resolved_contract(cache, "NYMEX\\ZC\\202507", contract("NYMEX\\ZC\\202507"));
    EXPECT_EQ(stored.canonical_symbol, "CBOT\\ZC\\202507") << "a known real exchange stays";
    EXPECT_EQ(cache.resolved_by_symbol.at("NYMEX\\ZC\\202507"), stored);
    EXPECT_EQ(cache.resolved_by_symbol.at("CBOT\\ZC\\202507"), stored);
    EXPECT_EQ(cache.resolved_by_contract_id.at(42), stored);
    EXPECT_EQ(cache.resolved_by_contract_id.size(), 1u);

    // The placeholder test ignores case; an empty or placeholder exchange never renames.
    ResolvedContractCache other;
    remember_resolved_contract(other, "cqg\\ZC\\202507", contract("cqg\\ZC\\202507", 7));
    EXPECT_EQ(remember_resolved_contract(other, "ZCN25", contract("\\ZC\\202507", 7)).canonical_symbol, "cqg\\ZC\\202507");
    EXPECT_EQ(remember_resolved_contract(other, "x", contract("Cqg\\ZC\\202507", 7)).canonical_symbol, "cqg\\ZC\\202507");
    EXPECT_EQ(remember_resolved_contract(other, "y", contract("CME\\ZC\\202507", 7)).canonical_symbol, "CME\\ZC\\202507");
}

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

}  // namespace
