#include "shared/error/catalog.hpp"

#include <utility>

namespace vozira_shared::error {

namespace {

ErrorCatalog build_catalog() {
    ErrorCatalog catalog;
    catalog.reserve(catalog_rows.size());
    for (const auto& row : catalog_rows) catalog.emplace(row.code, CatalogEntry{row.message_template, row.action});
    return catalog;
}

}  // namespace

const ErrorCatalog& error_catalog() {
    // A function-local static: built exactly once, other first callers wait for it.
    static const ErrorCatalog catalog = build_catalog();
    return catalog;
}

const CatalogEntry* find_catalog_entry(std::string_view code) {
    const auto& catalog = error_catalog();
    auto it = catalog.find(code);
    return it == catalog.end() ? nullptr : &it->second;
}

}  // namespace vozira_shared::error
