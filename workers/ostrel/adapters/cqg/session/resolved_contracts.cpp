/*
 * Turns CQG's contract metadata into ResolvedContract values and keeps the session's cache in step
 * with them. A contract enters through remember_resolved_contract, which settles its canonical
 * symbol against the one known for its id, moves its count between exchanges and then stores a
 * copy under the id and both symbols. The counts hold one per contract id, so the old symbol is
 * taken out before the new one is counted.
 */
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"

#include "shared/utils/ascii.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger cache_log{"ostrel::adapters::cqg::session::resolved_contracts"};

// A symbol without a backslash comes back whole, since substr takes npos as "to the end".
std::string_view exchange_of(std::string_view canonical_symbol) {
    return canonical_symbol.substr(0, canonical_symbol.find('\\'));
}

bool is_placeholder_exchange(std::string_view exchange) {
    return vozira_shared::utils::equals_ignoring_ascii_case(exchange, "cqg");
}

// Counts the contract of `canonical_symbol` under its root and exchange (`step` 1), or
// takes it out again (-1); a key of fewer than two parts is not counted.
void count_exchange(ExchangesByRoot& index, std::string_view canonical_symbol, int step) {
    // For CME\EP\202503 the exchange is CME and the root EP; the third part plays no role.
    const auto cut = canonical_symbol.find('\\');
    if (cut == std::string_view::npos) return;
    auto root = canonical_symbol.substr(cut + 1);
    root = root.substr(0, root.find('\\'));
    auto& counts = index[vozira_shared::utils::to_ascii_upper(root)];
    auto& count = counts[std::string(canonical_symbol.substr(0, cut))];
    // A step of -1 becomes the largest std::size_t, and unsigned addition wraps, so 1 goes to 0.
    // Take out only what was counted before: from 0 the count would wrap to a huge value.
    count += static_cast<std::size_t>(step);
    if (count == 0) counts.erase(std::string(canonical_symbol.substr(0, cut)));
}

}  // namespace

ResolvedContract resolved_contract_from_metadata(const cqg_ws_envelope::ContractMetadata& metadata,
                                                 std::string canonical_symbol) {
    // Positional: the values follow the field order of ResolvedContract, and swapping the two
    // doubles would still compile.
    return ResolvedContract{std::move(canonical_symbol),  metadata.contract_symbol(),
                            metadata.title(),             metadata.correct_price_scale(),
                            metadata.tick_size(),         metadata.contract_id(),
                            metadata.display_price_scale()};
}

ResolvedContract remember_resolved_contract(ResolvedContractCache& cache, std::string_view requested_symbol,
                                            ResolvedContract contract) {
    if (auto known = cache.resolved_by_contract_id.find(contract.cqg_contract_id);
        known != cache.resolved_by_contract_id.end()) {
        const auto new_exchange = exchange_of(contract.canonical_symbol);
        // With CQG\EP\202503 known, CME\EP\202503 renames the contract; the other way round CME
        // stays.
        const bool renames = is_placeholder_exchange(exchange_of(known->second.canonical_symbol)) &&
                             !new_exchange.empty() && !is_placeholder_exchange(new_exchange);
        if (!renames) contract.canonical_symbol = known->second.canonical_symbol;
        count_exchange(cache.exchanges_by_root, known->second.canonical_symbol, -1);
    }
    count_exchange(cache.exchanges_by_root, contract.canonical_symbol, 1);
    cache_log.debug("CQG resolved contract cached",
                    {{"cqg_contract_id", std::to_string(contract.cqg_contract_id)},
                     {"canonical_symbol", contract.canonical_symbol},
                     {"cqg_symbol", contract.cqg_symbol},
                     {"display_price_scale", std::to_string(contract.display_price_scale)},
                     {"title", contract.title}});
    cache.resolved_by_contract_id[contract.cqg_contract_id] = contract;
    cache.resolved_by_symbol[std::string(requested_symbol)] = contract;
    cache.resolved_by_symbol[contract.canonical_symbol] = contract;
    return contract;
}

}  // namespace ostrel::adapters::cqg
