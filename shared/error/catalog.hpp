/*
 * Holds the error texts as a compile-time table and defines the type that names a code of it. The
 * array catalog_rows is the one source: ErrorCode scans it while compiling to check a literal, and
 * error_catalog builds its hash map from the same rows on first use. find_catalog_entry searches
 * that map and answers with a pointer into it, which callers may keep since the map is never
 * changed. Codes and texts are views of the table's string literals throughout, so building the
 * map copies no text.
 */
#pragma once
// The error catalogue: each error code's message template and user action. Every new
// ApiError starts from its code's entry here.

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vozira_shared::error {

// The value side of the map, without the code, which is the key. Both views point at literals of
// catalog_rows; an entry made from a shorter-lived string would dangle.
struct CatalogEntry {
    // ApiError::with_var fills a placeholder only when the name between the braces matches
    // exactly, case included, so renaming one here means renaming the variable at its callers too.
    std::string_view message_template;  // placeholders are {name}
    // ApiError::from_code copies the action only when one is present. Entries built from
    // catalog_rows always have one, because a row's action is a plain view and even an empty text
    // would count as present.
    std::optional<std::string_view> action;
};

using ErrorCatalog = std::unordered_map<std::string_view, CatalogEntry>;

// The array's size has to change with its rows: more than the declared 65 do not compile, while
// fewer would leave rows with an empty code at the end, and an empty literal would then pass as a
// code of the catalogue.
struct CatalogRow {
    // Has to be unique among the rows: the map is filled with emplace, which keeps the first row
    // of a repeated code and silently drops the later ones.
    std::string_view code;
    std::string_view message_template;
    std::string_view action;
};

// Every entry, with its code.
inline constexpr std::array<CatalogRow, 65> catalog_rows{{
    {"TH0001", "Theme {theme} not allowed", "CHOOSE_LIGHT_OR_DARK"},
    {"TH0002", "Theme could not be applied", "RETRY"},
    {"US0001", "User {user_id} not found", "CONTACT_SUPPORT"},
    {"US0002", "User authentication failed", "RELOGIN"},
    {"US0003", "Failed to reach user service: {detail}", "RETRY"},
    {"US0004", "User service returned invalid response: {detail}", "CONTACT_SUPPORT"},
    {"WN0001", "Window {window_id} not found", "RETRY"},
    {"WN0002", "Failed to build window {window_id}: {detail}", "CONTACT_SUPPORT"},
    {"WN0003", "Desktop shell window operation failed: {detail}", "RETRY"},
    {"SY0001", "System I/O error: {detail}", "RETRY"},
    {"SY0002", "Async task join failed: {detail}", "RETRY"},
    {"TA0001", "Desktop shell error: {detail}", "CONTACT_SUPPORT"},
    {"PV0001", "Failed to serialize state file: {detail}", "RETRY"},
    {"PV0002", "Failed to create directory for state file: {detail}", "RETRY"},
    {"PV0003", "Failed to write state file: {detail}", "RETRY"},
    {"PV0004", "Failed to parse state file: {detail}", "RESET_TO_DEFAULT"},
    {"PV0005", "State file not found or unreadable: {detail}", "RESET_TO_DEFAULT"},
    {"PV0006", "Failed to create or manage backup file: {detail}", "RETRY"},
    {"DB0001", "Database error: {detail}", "CONTACT_SUPPORT"},
    {"IN0001", "Internal server error: {detail}", "CONTACT_SUPPORT"},
    {"NT0001", "Failed to prepare embedded NATS runtime: {detail}", "RETRY"},
    {"NT0002", "Failed to start embedded NATS server: {detail}", "CONTACT_SUPPORT"},
    {"NT0003", "Failed to connect to embedded NATS server: {detail}", "RETRY"},
    {"BW0001", "Failed to launch broker worker {worker}: {detail}", "CONTACT_SUPPORT"},
    {"BW0002", "The broker worker is busy: {detail}", "RETRY"},
    {"BW0003", "The broker worker does not handle subject {subject}", "CONTACT_SUPPORT"},
    {"BW0006", "The broker worker stopped ({status})", "RETRY"},
    {"WS0001", "WebSocket connect error: {detail}", "RETRY"},
    {"WS0002", "WebSocket I/O error: {detail}", "RETRY"},
    {"AU0106", "Failed to serialize adapter login payload: {detail}", "RETRY"},
    {"AU0107", "Adapter login request failed: {detail}", "RETRY"},
    {"AU0108", "Adapter login response invalid: {detail}", "CONTACT_SUPPORT"},
    {"AU0109", "Adapter login response missing token", "CONTACT_SUPPORT"},
    {"AU0110", "Adapter rejected login request", "RETRY"},
    {"AU0111", "No trade endpoint configured for environment {env}", "UPDATE_NETWORK_SETTINGS"},
    {"ST0001", "Failed to fetch strategy contracts: {detail}", "RETRY"},
    {"ST0002", "Failed to create strategy contract: {detail}", "RETRY"},
    {"ST0003", "Failed to update strategy contract: {detail}", "RETRY"},
    {"ST0004", "Failed to delete strategy contract: {detail}", "RETRY"},
    {"ST0005", "Strategy Contract management is only available in Zelk mode. Current mode: {mode}.",
     "CONTACT_SUPPORT"},
    {"ZELK0001", "Zelk REST error {error_code}: {error_message} (action: {action_message})", "CONTACT_SUPPORT"},
    {"ZELK0002", "Zelk WebSocket error {error_code}: {error_message} (action: {action_message})",
     "CONTACT_SUPPORT"},
    {"ZELK0003", "Zelk WebSocket payload decode error: {detail}", "CONTACT_SUPPORT"},
    {"ZELK0004", "Zelk WebSocket telemetry serialization error: {detail}", "CONTACT_SUPPORT"},
    {"HT0001", "HTTP request send error: {detail}", "RETRY"},
    {"HT0002", "HTTP response error: {detail}", "RETRY"},
    {"HT0003", "HTTP response parse error: {detail}", "CONTACT_SUPPORT"},
    {"MD0001", "Failed to fetch metadata: {detail}", "RETRY"},
    {"MD0002", "Zelk product list response missing payload: {detail}", "CONTACT_SUPPORT"},
    {"MD0003", "Invalid metadata request payload: {detail}", "RETRY"},
    {"MD0004", "Failed to parse metadata result: {detail}", "CONTACT_SUPPORT"},
    {"MD0005", "Zelk enum mappings response missing payload: {detail}", "CONTACT_SUPPORT"},
    {"MD0006", "Failed to parse enum mappings result: {detail}", "CONTACT_SUPPORT"},
    {"NM0001", "Numeric calculation error: {detail}", "CHECK_INPUTS"},
    {"NM0002", "Failed to convert numeric value: {detail}", "CHECK_INPUTS"},
    {"TF0001", "Failed to process trade fill event: {detail}", "RETRY"},
    {"OR0001", "Failed to process order event: {detail}", "RETRY"},
    {"MD3001", "Market data source id is empty", "RETRY"},
    {"MD3002", "Invalid window market data source id: {detail}", "CONTACT_SUPPORT"},
    {"MD3003", "Invalid task market data source id: {detail}", "CONTACT_SUPPORT"},
    {"MD3004", "Unknown or malformed market data source id: {detail}", "CONTACT_SUPPORT"},
    {"MD2003", "Failed to send market data subscription request: {detail}", "RETRY"},
    {"MD2004", "Failed to decode market data subscription response: {detail}", "CONTACT_SUPPORT"},
    {"MD2103", "Failed to send market data DOM subscription request: {detail}", "RETRY"},
    {"MD2104", "Failed to decode market data DOM subscription response: {detail}", "CONTACT_SUPPORT"},
}};


// A code of the catalogue. Written as a string literal it is checked while compiling, so
// a code that is not in the catalogue does not compile; a code that comes from outside
// the program (a command line, a peer) is taken as it is with `unchecked`.
class ErrorCode {
public:
    // Not explicit, so that a literal converts by itself in a call such as from_code("TH0001").
    // Being consteval, it takes only constant expressions; a pointer known only at run time does
    // not compile here.
    consteval ErrorCode(const char* code) : code_(code) {
        // A throw reached during constant evaluation is a compile error, so nothing is ever thrown
        // at run time. For "TH0003" the scan passes all the rows without a match, the throw is
        // reached and the build stops at the call.
        if (!in_catalogue(code_)) throw "not a code of the error catalogue";
    }
    // The text is not copied, so it has to outlive the ErrorCode. A temporary string in the same
    // expression as from_code is enough, since from_code copies the code into the error's own
    // strings.
    static constexpr ErrorCode unchecked(std::string_view code) { return ErrorCode(code, Unchecked{}); }

    constexpr std::string_view text() const { return code_; }

private:
    // A private tag that sets the unchecked constructor apart from the checked one. As code
    // outside the class cannot name it, skipping the check always shows as a call to `unchecked`.
    struct Unchecked {};
    constexpr ErrorCode(std::string_view code, Unchecked) : code_(code) {}
    // A linear scan is good enough here because only the consteval constructor calls it, so its
    // cost falls on the build; lookups at run time go through the hash map.
    static constexpr bool in_catalogue(std::string_view code) {
        for (const auto& row : catalog_rows)
            if (row.code == code) return true;
        return false;
    }

    // Only a view, which keeps an ErrorCode cheap to pass by value. From the checked constructor
    // it points at static text; from `unchecked` it is valid only as long as the caller's text.
    std::string_view code_;
};

// The process-wide catalogue, built on first use and read-only afterwards; safe to call
// from any thread. Lookup is exact and case-sensitive.
const ErrorCatalog& error_catalog();

// The entry for a code, or nullptr for a code outside the catalogue.
const CatalogEntry* find_catalog_entry(std::string_view code);

}  // namespace vozira_shared::error
