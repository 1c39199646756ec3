#pragma once
// CQG's symbol categories and product symbols as the product load reads them: which
// categories are exchanges worth listing, which symbols are products, and the product
// list the load answers (deduplicated and sorted).

#include <optional>
#include <string>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::Product;

// One exchange category of CQG's category list, id and name trimmed.
struct ExchangeCategory {
    std::string category_id;
    std::string name;

    friend bool operator==(const ExchangeCategory&, const ExchangeCategory&) = default;
};

// What one information report answered: its items, and whether it was the request's last.
template <class T>
struct ReportItems {
    std::vector<T> items;
    bool complete = true;
};

// Nothing when the report answers another request or holds no list of the kind asked for.
template <class T>
using Extracted = std::optional<Result<ReportItems<T>, ApiError>>;

// The exchange categories of a category-list report: deleted ones, those without a
// positive exchange id and those that cannot filter (absent counts as can) left out.
Extracted<ExchangeCategory> extract_category_list_report(const cqg_ws_envelope::InformationReport& report,
                                                         std::uint32_t request_id);

// The products of a symbol-list report under `exchange_name`: symbols with product
// metadata and a name that is not blank.
Extracted<Product> extract_product_list_report(const cqg_ws_envelope::InformationReport& report,
                                               std::uint32_t request_id, const std::string& exchange_name);

// The categories whose trimmed name equals a root (trimmed, ASCII case ignored); all of
// them when no root is left after dropping the blank ones.
std::vector<ExchangeCategory> filter_exchange_categories(std::vector<ExchangeCategory> categories,
                                                         const std::vector<std::string>& allowed_roots);

// The first product of each exchange and name, sorted by exchange, then name (bytes).
std::vector<Product> dedupe_products(std::vector<Product> products);

// The product code "exchange\product" of trimmed halves; nothing when either is blank.
std::optional<std::string> product_code_of(const Product& product);

}  // namespace ostrel::adapters::cqg
