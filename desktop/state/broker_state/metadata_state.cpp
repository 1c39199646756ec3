/*
 * Holds two locked cells, one with the product catalogue and one with the fetched contract lists.
 * Writers do what they can before taking the lock and then swap or merge the result in; readers
 * copy out, or project a single value, while the lock is held, so no reference into a cell
 * escapes. The catalogue counts its changes in a revision kept with the data, while the contract
 * lists carry a generation that a caller reads before fetching and hands back when storing.
 */
#include "desktop/state/broker_state/metadata_state.hpp"

#include <limits>

#include "desktop/domain/metadata_dm/contract_keys.hpp"

namespace vozira_kelvo::state {

namespace {

using domain::metadata_dm::catalogue_product_key;

// Stays at the maximum instead of wrapping to 0, the revision an absent state reads as.
void raise(std::uint64_t& revision) {
    if (revision != std::numeric_limits<std::uint64_t>::max()) ++revision;
}

// Files each keyed product; whether any was.
bool file_products(std::map<std::string, Product>& filed, std::vector<Product>& products) {
    bool stored = false;
    for (auto& product : products) {
        // The key is taken before the product is moved from, and for two products with equal keys
        // the later one replaces the earlier.
        auto key = catalogue_product_key(product);
        if (!key) continue;
        filed.insert_or_assign(std::move(*key), std::move(product));
        stored = true;
    }
    return stored;
}

}  // namespace

ProductMetadataSnapshot BrokerMetadataState::snapshot() const {
    return cell_.read([](const std::optional<Metadata>& held) {
        // With nothing held, the defaults of the snapshot type are the answer. Otherwise the
        // products come out in key order, since the map is sorted.
        ProductMetadataSnapshot copy;
        if (!held) return copy;
        copy.products.reserve(held->products.size());
        for (const auto& [key, product] : held->products) copy.products.push_back(product);
        copy.revision = held->revision;
        copy.enum_mappings = held->enum_mappings;
        copy.loading_complete = held->loading_complete;
        return copy;
    });
}

std::optional<Product> BrokerMetadataState::get_product(const std::string& key) const {
    return read_product(key, [](const Product& product) { return product; });
}

std::optional<double> BrokerMetadataState::tick_size(const std::string& key) const {
    return read_product(key, [](const Product& product) { return product.tick_size; });
}

void BrokerMetadataState::set_products(std::vector<Product> products) {
    // Keys are computed before the lock is taken, so readers wait only for the move of the
    // finished map.
    std::map<std::string, Product> filed;
    file_products(filed, products);
    cell_.update([&](std::optional<Metadata>& held) {
        if (!held) {
            held.emplace().products = std::move(filed);
            held->revision = 1;
            return;
        }
        // Only the products are replaced; the enumeration mappings and the loading flag stay as
        // they were. A revision of 4 becomes 5 even when the new list is empty.
        held->products = std::move(filed);
        raise(held->revision);
    });
}

void BrokerMetadataState::upsert_products(std::vector<Product> products) {
    if (products.empty()) return;
    cell_.update([&](std::optional<Metadata>& held) {
        if (!held) held.emplace();
        if (file_products(held->products, products)) raise(held->revision);
    });
}

void BrokerMetadataState::set_loading_complete(bool complete) {
    cell_.update([&](std::optional<Metadata>& held) {
        // An absent state becomes present with revision 1 even when `complete` is true, the value
        // the flag has by default; the equality test below applies only to a state that already
        // exists.
        if (!held) {
            held.emplace().loading_complete = complete;
            held->revision = 1;
            return;
        }
        if (held->loading_complete == complete) return;
        held->loading_complete = complete;
        raise(held->revision);
    });
}

void BrokerMetadataState::set_enum_mappings(EnumMappings mappings) {
    cell_.update([&](std::optional<Metadata>& held) {
        if (!held) held.emplace();
        held->enum_mappings = std::move(mappings);
        raise(held->revision);
    });
}

void BrokerMetadataState::clear() {
    cell_.update([](std::optional<Metadata>& held) { held.reset(); });
}

ContractMetadataState::HeldProduct::HeldProduct(const std::string& key, const std::vector<Contract>& list)
    : forms(key) {
    contracts.reserve(list.size());
    for (const auto& contract : list) {
        // The size before the push is the position the contract will get. Dates A, B, A give
        // positions A 0 and B 1, with the second A overwriting slot 0.
        const auto [at, added] = by_date.try_emplace(contract.contract_date, contracts.size());
        if (added) contracts.push_back(contract);
        else contracts[at->second] = contract;
    }
    // Forms are added only once the list is final, so that a replaced contract leaves no form
    // behind and form i belongs to contract i, which the search relies on.
    for (const auto& contract : contracts) forms.add(contract);
}

std::optional<std::vector<Contract>> ContractMetadataState::get_contracts(const std::string& product_key) const {
    return cell_.read([&](const Cell& cell) -> std::optional<std::vector<Contract>> {
        auto found = cell.products.find(product_key);
        if (found == cell.products.end()) return std::nullopt;
        return found->second.contracts;
    });
}

std::optional<Contract> ContractMetadataState::find_contract(const std::string& product_key,
                                                             const std::string& contract_date) const {
    return read_contract(product_key, contract_date, [](const Contract& contract) { return contract; });
}

std::optional<double> ContractMetadataState::tick_size(const std::string& product_key,
                                                       const std::string& contract_date) const {
    return read_contract(product_key, contract_date, [](const Contract& contract) { return contract.tick_size; });
}

bool ContractMetadataState::upsert_contracts(const Lists& lists, std::uint64_t generation) {
    // Built before the lock is taken, so that searches meanwhile do not wait on it.
    std::vector<std::pair<std::string, HeldProduct>> held;
    held.reserve(lists.size());
    for (const auto& [key, list] : lists) held.emplace_back(key, HeldProduct(key, list));
    bool stored = false;
    cell_.update([&](Cell& cell) {
        // Compared under the same lock as the store, so no clear can slip in between. A list
        // fetched at generation 4 is refused once a clear has made it 5.
        if (cell.generation != generation) return;
        for (auto& [key, product] : held) cell.products.insert_or_assign(std::move(key), std::move(product));
        stored = true;
    });
    return stored;
}

std::vector<ContractMetadataState::Found> ContractMetadataState::search_contracts(
    const std::optional<std::string>& product_key, const domain::metadata_dm::ContractQuery& query,
    std::size_t limit) const {
    std::vector<Found> found;
    // The limit is tested after a match has been added, so a limit of 0 would never be met and the
    // walk would return every match.
    if (limit == 0) return found;
    cell_.read([&](const Cell& cell) {
        // Capped so that a very large limit does not reserve memory for matches that may not
        // exist.
        found.reserve(std::min<std::size_t>(limit, 64));
        // One buffer serves every product of the walk; its flags run parallel to that product's
        // contracts.
        std::vector<char> matches;
        // Whether the walk goes on.
        auto collect = [&](const std::string& key, const HeldProduct& product) {
            product.forms.mark_matches(query, matches);
            for (std::size_t i = 0; i < matches.size(); ++i) {
                if (!matches[i]) continue;
                found.emplace_back(key, product.contracts[i]);
                if (found.size() == limit) return false;
            }
            return true;
        };
        if (product_key) {
            if (auto held = cell.products.find(*product_key); held != cell.products.end()) collect(*product_key, held->second);
            return;
        }
        for (const auto& [key, product] : cell.products)
            if (!collect(key, product)) return;
    });
    return found;
}

std::uint64_t ContractMetadataState::generation() const {
    return cell_.read([](const Cell& cell) { return cell.generation; });
}

std::size_t ContractMetadataState::size() const {
    return cell_.read([](const Cell& cell) { return cell.products.size(); });
}

void ContractMetadataState::clear() {
    cell_.update([](Cell& cell) {
        cell.products.clear();
        // Advanced together with the emptying and never reset, so a generation read before the
        // clear no longer fits.
        ++cell.generation;
    });
}

}  // namespace vozira_kelvo::state
