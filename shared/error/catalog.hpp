#pragma once
// The error catalogue: each error code's message template and user action. Every new
// ApiError starts from its code's entry here.

#include <optional>
#include <string_view>
#include <unordered_map>

namespace vozira_shared::error {

struct CatalogEntry {
    std::string_view message_template;  // placeholders are {name}
    std::optional<std::string_view> action;
};

using ErrorCatalog = std::unordered_map<std::string_view, CatalogEntry>;

// The process-wide catalogue, built on first use and read-only afterwards; safe to call
// from any thread. Lookup is exact and case-sensitive.
const ErrorCatalog& error_catalog();

// The entry for a code, or nullptr for a code outside the catalogue.
const CatalogEntry* find_catalog_entry(std::string_view code);

}  // namespace vozira_shared::error
