#pragma once
// What a CQG session learned on its way down the symbol tree, per product: the category a
// product was listed under, its product-root symbol and its security node, so a later
// contract load skips the requests whose answers it already knows. One per session, owned
// by the session loop and touched only by its task.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel::adapters::cqg {

// The ids known for one product; each absent until learned.
struct CqgMetadataRoute {
    std::optional<std::string> category_id;
    std::optional<std::string> product_root_id;
    std::optional<std::string> security_id;

    friend bool operator==(const CqgMetadataRoute&, const CqgMetadataRoute&) = default;
};

// Routes by product code ("exchange\product", compared byte for byte). Nothing is ever
// removed; a member, once learned, is only replaced by a later write of the same member.
class CqgMetadataState {
public:
    void update_category_id(const std::string& product_code, std::string category_id);
    void update_product_root_id(const std::string& product_code, std::string product_root_id);
    void update_security_id(const std::string& product_code, std::string security_id);

    // The route stored under exactly this code.
    std::optional<CqgMetadataRoute> route(const std::string& product_code) const;
    // Every product code with a route, in no particular order.
    std::vector<std::string> product_codes() const;

private:
    std::unordered_map<std::string, CqgMetadataRoute> routes_;
};

}  // namespace ostrel::adapters::cqg
