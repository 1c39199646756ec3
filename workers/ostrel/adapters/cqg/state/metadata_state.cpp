/*
 * Keeps the learned ids in one map by product code. Each update writes a single member and leaves
 * the other two as they were, so the ids may arrive in any order.
 */
#include "workers/ostrel/adapters/cqg/state/metadata_state.hpp"

namespace ostrel::adapters::cqg {

void CqgMetadataState::update_category_id(const std::string& product_code, std::string category_id) {
    // The subscript creates an empty route for a new code, so route() can return a value whose
    // other ids are still absent.
    routes_[product_code].category_id = std::move(category_id);
}

void CqgMetadataState::update_product_root_id(const std::string& product_code, std::string product_root_id) {
    routes_[product_code].product_root_id = std::move(product_root_id);
}

void CqgMetadataState::update_security_id(const std::string& product_code, std::string security_id) {
    routes_[product_code].security_id = std::move(security_id);
}

std::optional<CqgMetadataRoute> CqgMetadataState::route(const std::string& product_code) const {
    auto found = routes_.find(product_code);
    if (found == routes_.end()) return std::nullopt;
    // The caller gets a copy; changes to it do not reach the stored route.
    return found->second;
}

std::vector<std::string> CqgMetadataState::product_codes() const {
    std::vector<std::string> codes;
    codes.reserve(routes_.size());
    for (const auto& [code, route] : routes_) codes.push_back(code);
    return codes;
}

}  // namespace ostrel::adapters::cqg
