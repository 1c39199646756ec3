#pragma once
// The instrument metadata of the signed-in trader: the broker's products and enumeration
// mappings (BrokerMetadataState) and the contract lists loaded per product key
// (ContractMetadataState). The sign-in fills them; sign-in and logout empty them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/state/locked.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using vozira_shared::nats::nats_payload::ostrel::Contract;
using vozira_shared::nats::nats_payload::ostrel::Product;

// An exchange and a product code joined by one backslash.
inline std::string product_key(const Product& product) { return product.exchange_name + "\\" + product.product_name; }

class BrokerMetadataState {
public:
    struct Snapshot {
        std::map<std::string, Product> products;  // by product key
        std::optional<EnumMappings> enum_mappings;
        bool loading_complete = false;
        std::uint64_t revision = 0;  // advanced by every change of products or of the flag
    };

    Snapshot snapshot() const { return cell_.get(); }

    void set_products(const std::vector<Product>& products) {
        cell_.update([&](Snapshot& s) {
            s.products.clear();
            for (const auto& product : products) s.products.insert_or_assign(product_key(product), product);
            ++s.revision;
        });
    }
    // Stores each product under its key of trimmed exchange and product, replacing one stored
    // under that key; a product without an exchange or a name has no key and is skipped.
    // The revision advances when anything was stored.
    void upsert_products(const std::vector<Product>& products) {
        cell_.update([&](Snapshot& s) {
            bool stored = false;
            for (const auto& product : products) {
                const auto exchange = vozira_shared::utils::trim_white_space(product.exchange_name);
                const auto name = vozira_shared::utils::trim_white_space(product.product_name);
                if (exchange.empty() || name.empty()) continue;
                s.products.insert_or_assign(std::string(exchange) + "\\" + std::string(name), product);
                stored = true;
            }
            if (stored) ++s.revision;
        });
    }
    void set_enum_mappings(EnumMappings mappings) {
        cell_.update([&](Snapshot& s) { s.enum_mappings = std::move(mappings); });
    }
    void set_loading_complete(bool complete) {
        cell_.update([&](Snapshot& s) {
            if (s.loading_complete == complete) return;
            s.loading_complete = complete;
            ++s.revision;
        });
    }
    // Products and mappings removed; the revision goes on counting.
    void clear() {
        cell_.update([](Snapshot& s) {
            s.products.clear();
            s.enum_mappings.reset();
            ++s.revision;
        });
    }

private:
    Locked<Snapshot> cell_;
};

// A generation counter, advanced by every clear, keeps lists fetched before a clear (a
// logout's, a new sign-in's) from being stored after it.
class ContractMetadataState {
public:
    using Lists = std::map<std::string, std::vector<Contract>>;  // by product key

    std::optional<std::vector<Contract>> contracts(const std::string& key) const {
        return cell_.read([&](const Cell& cell) -> std::optional<std::vector<Contract>> {
            auto found = cell.lists.find(key);
            if (found == cell.lists.end()) return std::nullopt;
            return found->second;
        });
    }
    std::size_t size() const { return cell_.read([](const Cell& cell) { return cell.lists.size(); }); }
    std::uint64_t generation() const { return cell_.read([](const Cell& cell) { return cell.generation; }); }
    // Adds the lists while the generation is still `generation`; false when it moved on.
    bool store_if_generation(std::uint64_t generation, Lists loaded) {
        bool stored = false;
        cell_.update([&](Cell& cell) {
            if (cell.generation != generation) return;
            for (auto& [key, list] : loaded) cell.lists.insert_or_assign(key, std::move(list));
            stored = true;
        });
        return stored;
    }
    void clear() {
        cell_.update([](Cell& cell) {
            cell.lists.clear();
            ++cell.generation;
        });
    }

private:
    struct Cell {
        Lists lists;
        std::uint64_t generation = 0;
    };
    Locked<Cell> cell_;
};

}  // namespace vozira_kelvo::state
