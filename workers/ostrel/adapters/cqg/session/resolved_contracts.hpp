#pragma once
// The CQG contracts a session knows: CQG names a contract by a numeric id, the rest of the
// system by its canonical key (exchange\product\YYYYMM). The session task keeps every
// contract it resolved or recorded for its whole life, under its CQG contract id and under
// every symbol it was requested or recorded with; entries are only added or replaced.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace ostrel::adapters::cqg {

// One CQG contract known under a canonical symbol; cloned freely.
struct ResolvedContract {
    std::string canonical_symbol;
    std::string cqg_symbol;  // CQG's contract_symbol; empty when CQG sent none
    std::string title;       // empty when CQG sent none
    double correct_price_scale = 0;
    double tick_size = 0;
    std::uint32_t cqg_contract_id = 0;
    std::uint32_t display_price_scale = 0;

    friend bool operator==(const ResolvedContract&, const ResolvedContract&) = default;
};

// The contract CQG's metadata describes, known under `canonical_symbol`.
ResolvedContract resolved_contract_from_metadata(const cqg_ws_envelope::ContractMetadata& metadata,
                                                 std::string canonical_symbol);

// The contracts by id, counted per product root (ASCII upper-cased) and exchange (as
// written): a contract key built from CQG metadata takes its exchange from these counts,
// which a status of an unknown contract then reads instead of walking every contract.
using ExchangesByRoot = std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>>;

// The session's resolved-contract cache.
struct ResolvedContractCache {
    std::unordered_map<std::string, ResolvedContract> resolved_by_symbol;
    std::unordered_map<std::uint32_t, ResolvedContract> resolved_by_contract_id;
    ExchangesByRoot exchanges_by_root;  // kept by remember_resolved_contract
};

// Stores `contract` under its id, under `requested_symbol` and under its canonical symbol,
// and returns it as stored. A contract id known already keeps its canonical symbol, unless
// that was a placeholder of exchange "CQG" and the new one names a real exchange: once a
// contract is known under a real exchange, a later request under another name does not
// rename it.
ResolvedContract remember_resolved_contract(ResolvedContractCache& cache, std::string_view requested_symbol,
                                            ResolvedContract contract);

}  // namespace ostrel::adapters::cqg
