#pragma once
// The pure half of completing orders and fills of contracts a session does not know yet:
// which contracts a status names, which of them to ask CQG's metadata for (at most 5
// times, at least 5 s apart), which canonical symbols the statuses' own metadata gives
// (the exchange inferred from what the session knows of the product), and the contracts
// CQG's metadata reports describe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "workers/ostrel/adapters/cqg/domain/orders.hpp"

namespace ostrel::adapters::cqg {

inline constexpr std::uint8_t contract_metadata_attempt_limit = 5;
inline constexpr std::int64_t contract_metadata_retry_ms = 5000;

struct ContractMetadataRequestState {
    std::int64_t last_request_ms = 0;  // 0: never sent
    std::uint8_t attempts = 0;         // saturates at 255
};
using ContractMetadataRequests = std::unordered_map<std::uint32_t, ContractMetadataRequestState>;
using ContractIds = std::unordered_set<std::uint32_t>;

// The order's contract and every trade's (specific, else own), ascending, without repeats.
std::vector<std::uint32_t> contract_ids_from_status(const cqg_ws_envelope::OrderStatus& status);

// The unresolved contracts, in order of first appearance, whose metadata is worth asking
// for now: not described by the status's own metadata symbol, under the attempt limit and
// past the pause. Resolved contracts leave `requests`; the others get an entry.
std::vector<std::uint32_t> collect_missing_contract_metadata_ids_for_request(const StatusList& statuses,
                                                                             const ResolvedContractCache& contracts,
                                                                             ContractMetadataRequests& requests,
                                                                             std::int64_t now);

// One information request (field 25) per contract id, each with a fresh request id.
ClientMsg build_contract_metadata_request(const std::vector<std::uint32_t>& contract_ids);

// (exchange, product) of a product or contract key: its first two backslash parts, trimmed, both non-empty.
std::optional<std::pair<std::string, std::string>> parse_exchange_and_product(std::string_view key);

// The exchanges other than CQG's own word under which the session knows the product (any
// ASCII case), from its resolved symbols and metadata routes; ascending by bytes.
std::vector<std::string> infer_exchange_roots_for_product(std::string_view product, const ResolvedContractCache& contracts,
                                                          const std::vector<std::string>& route_keys);

struct ResolutionSymbols {
    std::vector<std::string> symbols;  // ascending by bytes, no repeats
    ContractIds asked;
};
// Canonical symbols for the unresolved contracts whose statuses carry a symbol and whose
// product's exchange is known; each asked id joins `requested`.
ResolutionSymbols collect_missing_resolution_symbols(const StatusList& statuses, const ResolvedContractCache& contracts,
                                                     const std::vector<std::string>& route_keys, ContractIds& requested);

// Takes the asked ids out of `requested`, but those resolved when any were.
void clear_unresolved_requested_contract_ids(ContractIds& requested, const ContractIds& asked,
                                             const ContractIds& resolved);

// Records the contracts that CQG's contract-metadata reports describe, under canonical
// symbols built from their symbols; the ids recorded.
ContractIds ingest_contract_metadata_reports(
    const google::protobuf::RepeatedPtrField<cqg_ws_envelope::InformationReport>& reports,
    ResolvedContractCache& contracts, const std::vector<std::string>& route_keys);

}  // namespace ostrel::adapters::cqg
