#pragma once
// The instrument metadata of the current session: the product catalogue with the broker's
// enumeration mappings (BrokerMetadataState) and the contracts of every product whose
// contract list was fetched (ContractMetadataState). Sign-in and the broker connections of
// mode `vj` fill them; logout, and in mode `vj` the loss of every CQG connection, empty them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/domain/metadata_dm/contract_search.hpp"
#include "desktop/domain/metadata_dm/metadata_dtos.hpp"
#include "desktop/state/locked.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

// A copy of the catalogue, as the pages get it; the absent state reads as no products,
// revision 0, loading complete.
using ProductMetadataSnapshot = domain::metadata_dm::MetadataSnapshot;

// Products are filed under their catalogue key (trimmed exchange "\" trimmed product name,
// see domain::metadata_dm::catalogue_product_key); a product without one is dropped. The
// revision rises (saturating) with every change, also with one that stores equal values,
// and starts again after clear: the absent state has none.
class BrokerMetadataState {
public:
    ProductMetadataSnapshot snapshot() const;
    // The product filed under exactly `key` (nothing is trimmed).
    std::optional<Product> get_product(const std::string& key) const;
    // That product's tick size alone, read without copying the product.
    std::optional<double> tick_size(const std::string& key) const;
    // Rises with every change, a clear included.
    std::uint64_t version() const { return cell_.version(); }

    // Replaces the whole catalogue, also with an empty or equal list; the later of two
    // products with one key wins.
    void set_products(std::vector<Product> products);
    // Adds or replaces the keyed products; one rise for the call when any was stored. An
    // empty list changes nothing, not even an absent state.
    void upsert_products(std::vector<Product> products);
    // A rise only when the flag changes (or the state was absent).
    void set_loading_complete(bool complete);
    void set_enum_mappings(EnumMappings mappings);
    void clear();

private:
    struct Metadata {
        std::map<std::string, Product> products;
        std::uint64_t revision = 0;
        std::optional<EnumMappings> enum_mappings;
        bool loading_complete = true;
    };
    // What `view` makes of the product filed under `key`, under the read lock.
    template <class View>
    auto read_product(const std::string& key, View view) const {
        using Viewed = decltype(view(std::declval<const Product&>()));
        return cell_.read([&](const std::optional<Metadata>& held) -> std::optional<Viewed> {
            if (!held) return std::nullopt;
            auto found = held->products.find(key);
            if (found == held->products.end()) return std::nullopt;
            return view(found->second);
        });
    }
    Locked<std::optional<Metadata>> cell_;
};

// The contracts of each fetched product, by product key and contract date, both exactly as
// stored. A product held with no contracts is known. A generation counter, advanced by
// every clear, keeps lists fetched before a clear (a logout's, a new sign-in's) from being
// stored after it.
class ContractMetadataState {
public:
    using Lists = std::map<std::string, std::vector<Contract>>;  // by product key
    using Found = std::pair<std::string, Contract>;              // product key, contract

    // The product's contracts (in no particular order), or nothing when it is not held.
    std::optional<std::vector<Contract>> get_contracts(const std::string& product_key) const;
    std::optional<Contract> find_contract(const std::string& product_key, const std::string& contract_date) const;
    // That contract's tick size alone, read without copying the contract.
    std::optional<double> tick_size(const std::string& product_key, const std::string& contract_date) const;
    // Rises with every change, a clear included.
    std::uint64_t version() const { return cell_.version(); }
    // While the generation is still `generation` (else false, nothing stored), each named
    // product's set becomes exactly its list (the later of two equal dates wins); other
    // products keep theirs.
    bool upsert_contracts(const Lists& lists, std::uint64_t generation);
    // Up to `limit` matching contracts: within `product_key` only (reported under it), or
    // over every product; in no defined order, and which ones when more match is not defined.
    std::vector<Found> search_contracts(const std::optional<std::string>& product_key,
                                        const domain::metadata_dm::ContractQuery& query, std::size_t limit) const;
    std::uint64_t generation() const;
    std::size_t size() const;  // products held
    void clear();

private:
    // One product's contracts, one per date, with their search forms in the same order.
    struct HeldProduct {
        std::vector<Contract> contracts;
        std::unordered_map<std::string, std::size_t> by_date;  // positions in `contracts`
        domain::metadata_dm::ProductSearchForms forms;

        HeldProduct(const std::string& key, const std::vector<Contract>& list);
    };
    struct Cell {
        std::unordered_map<std::string, HeldProduct> products;
        std::uint64_t generation = 0;
    };
    // What `view` makes of the contract, under the read lock.
    template <class View>
    auto read_contract(const std::string& product_key, const std::string& contract_date, View view) const {
        using Viewed = decltype(view(std::declval<const Contract&>()));
        return cell_.read([&](const Cell& cell) -> std::optional<Viewed> {
            auto product = cell.products.find(product_key);
            if (product == cell.products.end()) return std::nullopt;
            auto found = product->second.by_date.find(contract_date);
            if (found == product->second.by_date.end()) return std::nullopt;
            return view(product->second.contracts[found->second]);
        });
    }
    Locked<Cell> cell_;
};

}  // namespace vozira_kelvo::state
