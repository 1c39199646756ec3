/*
 * Reads CQG information reports into exchange categories and products, then tidies the collected
 * lists. Both extract functions pass a report through the same gates in the same order: the
 * request id, the status code, the presence of the wanted list. The outcome is nothing, an error,
 * or items with a completeness flag. The filter and the deduplication work on plain vectors and
 * keep no state between calls.
 */
#include "workers/ostrel/adapters/cqg/domain/products.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "shared/utils/ascii.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

using vozira_shared::utils::trim_white_space;

// Inclusive bound: a report with status 99 still counts as a success, one with 100 is a failure.
constexpr std::uint32_t last_success_status = 99;

// A report's failure: its own text without a key when it has one, else the default.
ApiError report_failure(const cqg_ws_envelope::InformationReport& report, std::string fallback, std::string key) {
    auto error = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("MD2113"));
    if (report.has_text_message()) return std::move(error).with_msg(report.text_message());
    return std::move(error).with_msg(std::move(fallback)).with_key(std::move(key));
}

// An absent flag counts as complete, so a request answered by one unflagged report still ends;
// only an explicit false announces more.
bool report_complete(const cqg_ws_envelope::InformationReport& report) {
    return !report.has_is_report_complete() || report.is_report_complete();
}

// Both sides of a name comparison must go through this, or case and outer blanks would decide the
// match.
std::string lower_trimmed(std::string_view text) {
    std::string lower(trim_white_space(text));
    for (auto& c : lower) c = vozira_shared::utils::to_ascii_lower(c);
    return lower;
}

}  // namespace

Extracted<ExchangeCategory> extract_category_list_report(const cqg_ws_envelope::InformationReport& report,
                                                         std::uint32_t request_id) {
    // The id is checked first so that the failure of another request is not reported as this
    // one's.
    if (report.id() != request_id) return std::nullopt;
    // Tested before the list, since a failed report without one would otherwise pass as a report
    // of another kind.
    if (report.status_code() > last_success_status)
        return report_failure(report, "CQG category list request failed", "MD2113.categoryListRequestFailed");
    if (!report.has_symbol_category_list_report()) return std::nullopt;
    ReportItems<ExchangeCategory> found{{}, report_complete(report)};
    for (const auto& category : report.symbol_category_list_report().symbol_categories()) {
        if (category.deleted() || category.exchange_id() <= 0) continue;
        if (category.has_can_filter() && !category.can_filter()) continue;
        auto id = trim_white_space(category.id());
        auto name = trim_white_space(category.name());
        if (!id.empty() && !name.empty()) found.items.push_back({std::string(id), std::string(name)});
    }
    return found;
}

Extracted<Product> extract_product_list_report(const cqg_ws_envelope::InformationReport& report,
                                               std::uint32_t request_id, const std::string& exchange_name) {
    if (report.id() != request_id) return std::nullopt;
    if (report.status_code() > last_success_status)
        return report_failure(report, "CQG product list request failed for '" + exchange_name + "'",
                              "MD2113.productListRequestFailed");
    if (!report.has_symbol_list_report()) return std::nullopt;
    ReportItems<Product> found{{}, report_complete(report)};
    for (const auto& symbol : report.symbol_list_report().symbols()) {
        if (!symbol.has_product_metadata()) continue;
        auto name = trim_white_space(symbol.name());
        if (name.empty()) continue;
        Product product;
        product.exchange_name = exchange_name;
        // Set for each product alike; nothing in the report is consulted for it.
        product.gtc_enabled = true;
        product.product_name = name;
        found.items.push_back(std::move(product));
    }
    return found;
}

std::vector<ExchangeCategory> filter_exchange_categories(std::vector<ExchangeCategory> categories,
                                                         const std::vector<std::string>& allowed_roots) {
    std::set<std::string> roots;
    for (const auto& root : allowed_roots)
        if (auto lower = lower_trimmed(root); !lower.empty()) roots.insert(std::move(lower));
    // Without this return an empty root set would match no name and erase every category.
    if (roots.empty()) return categories;
    // The whole name must match: root " cme " keeps "CME" but not "CME Group".
    std::erase_if(categories, [&](const ExchangeCategory& c) { return !roots.contains(lower_trimmed(c.name)); });
    return categories;
}

std::vector<Product> dedupe_products(std::vector<Product> products) {
    std::unordered_set<std::string> seen;
    // The backslash keeps "A" with "BC" apart from "AB" with "C". Duplicates go before the sort,
    // while input order still tells which came first; the sort does not preserve the order of
    // equal elements.
    std::erase_if(products, [&](const Product& p) { return !seen.insert(p.exchange_name + "\\" + p.product_name).second; });
    std::ranges::sort(products, {}, [](const Product& p) { return std::tie(p.exchange_name, p.product_name); });
    return products;
}

std::optional<std::string> product_code_of(const Product& product) {
    auto exchange = trim_white_space(product.exchange_name);
    auto name = trim_white_space(product.product_name);
    if (exchange.empty() || name.empty()) return std::nullopt;
    return std::string(exchange) + "\\" + std::string(name);
}

}  // namespace ostrel::adapters::cqg
