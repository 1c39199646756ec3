#pragma once
// ContractMetadataManager: the contracts of products, answered from ContractMetadataState
// where it holds them and fetched in one request for the rest (from the Zelk worker in mode
// `zelk`, the first connected CQG connection's worker in mode `vj`); the signed-in trader's
// contracts loaded ahead in the background; and the contract search over what is held.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/domain/metadata_dm/metadata_dtos.hpp"
#include "desktop/services/metadata_services/metadata_deps.hpp"

namespace vozira_kelvo::services::metadata_services {

using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Product;
using ContractLists = state::ContractMetadataState::Lists;

inline constexpr std::size_t contract_preload_batch = 12;

// The preload's product codes: one per product that gives one
// (domain::metadata_dm::preload_product_code), sorted by their bytes, without repeats.
std::vector<std::string> contract_preload_codes(const std::vector<Product>& products);

// A cached option contract as pricing needs it: the contract, its id's segments, and its
// kind and strike copied out.
struct ParsedOptionContract {
    vozira_shared::nats::nats_payload::ostrel::Contract contract;
    std::string exchange;
    std::string product;
    std::string contract_date;
    OptionKind option_kind{};
    double strike_price = 0;
};

// The cached contract named by `contract_id` ("EXCHANGE\PRODUCT\DATE"), when it is an
// option (it has both a kind and a strike); nothing for a futures contract, an id of fewer
// than three segments or a contract not held. Never asks a worker.
std::optional<ParsedOptionContract> parse_contract(const state::ContractMetadataState& contracts,
                                                   std::string_view contract_id);

class ContractMetadataManager {
public:
    explicit ContractMetadataManager(MetadataDeps deps) : deps_(deps) {}

    // The lists of `product_keys` (used verbatim): held ones from the state, the others
    // asked for in one request (a key given twice is asked for twice) and stored unless the
    // state was cleared meanwhile. A product the worker leaves out is missing from the
    // answer; a failed fetch fails the whole call. Zelk lists come sorted by contract date.
    Task<ContractLists> contract_list(std::vector<std::string> product_keys);

    // The ids of the product's contracts of `kind`, in list order.
    Task<std::vector<std::string>> resolve_contract_ids_for_kind(std::string product_key, OptionKind kind);

    // Logs and starts the background load of the products' contracts in batches of
    // contract_preload_batch codes, one batch at a time; a failed batch is logged and the
    // next one follows. The load stops before its next batch once the contract state was
    // cleared after it began (a logout, another sign-in). Nothing for an empty list.
    void preload_contracts_for_products_background(const std::vector<Product>& products);

    // The background load's body: the batches of `codes` in turn, until the contract state's
    // generation is no longer `generation`.
    boost::asio::awaitable<void> preload_in_batches(std::vector<std::string> codes, std::uint64_t generation);

    // The held contracts that match the request's query, best first (see the search rules
    // in domain::metadata_dm::contract_search.hpp); never asks a worker.
    std::vector<domain::metadata_dm::ContractSearchItemDto> search_contracts(
        const domain::metadata_dm::ContractSearchRequest& req) const;

private:
    Task<ContractLists> fetch_missing_contracts(const std::vector<std::string>& missing, bool zelk_mode);
    Task<ContractLists> request_adapter_contract_list(const std::vector<std::string>& missing);

    MetadataDeps deps_;
};

}  // namespace vozira_kelvo::services::metadata_services
