// The catalogue held byte for byte against the published table of codes.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string_view>

#include "shared/error/catalog.hpp"

namespace {

using vozira_shared::error::error_catalog;
using vozira_shared::error::find_catalog_entry;

// One expected catalogue entry, in the order code, message template, action. The views point at
// string literals, so a row can be copied freely and its texts live as long as the program. The
// first test looks every row up in the real catalogue, and the second counts the rows themselves.
struct Row {
    std::string_view code;
    std::string_view message_template;
    std::string_view action;
};

// The size is written out on purpose: a 66th row does not compile without raising it, while a
// missing row leaves a default one at the end, whose empty action then turns up as an extra key in
// the totals test. The outer braces belong to std::array, the inner ones to the array it wraps.
constexpr std::array<Row, 65> published{{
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

// The loop only goes from the table to the catalogue, so it cannot see an entry the catalogue has
// in excess. The size check closes that gap: with 66 entries all 65 lookups would still succeed,
// but the sizes would differ.
TEST(ErrorCatalog, HoldsExactlyThePublishedEntries) {
    // A wrong size does not end the test, so the loop still runs and can name the code that is
    // missing.
    EXPECT_EQ(error_catalog().size(), published.size());
    for (const auto& row : published) {
        // All rows fail on the same source lines, so the trace adds the code that tells them
        // apart.
        SCOPED_TRACE(row.code);
        const auto* entry = find_catalog_entry(row.code);
        // Ends the test on a missing code, because the next two checks read through the pointer.
        // Rows after the missing one are then not checked in that run.
        ASSERT_NE(entry, nullptr);
        // The template is compared with its placeholders unfilled, so a renamed placeholder fails
        // here just as a changed word does.
        EXPECT_EQ(entry->message_template, row.message_template);
        EXPECT_EQ(entry->action, row.action);
    }
}

// Guards the table above against a slip in copying: these totals are published too.
TEST(ErrorCatalog, PublishedTotalsAgree) {
    // Keyed by the action text itself, so a misspelt action becomes a key of its own and also
    // lowers the count of the right one.
    std::map<std::string_view, int> actions;
    int with_detail = 0;
    std::vector<std::string_view> without_placeholder;
    for (const auto& row : published) {
        ++actions[row.action];
        // The comparison adds 0 or 1, so a template counts once however often it holds the
        // placeholder. The braces are part of the search: the word "detail" alone would not count.
        with_detail += row.message_template.find("{detail}") != std::string_view::npos;
        // Looks for any opening brace, not just {detail}. Nine rows therefore fall in neither
        // group, such as TH0001 with {theme}: 65 rows less 51 with {detail} less 5 without a
        // placeholder.
        if (row.message_template.find('{') == std::string_view::npos) without_placeholder.push_back(row.code);
    }
    // The counts add up to the table size: 32 + 26 + 2 + 2 + 1 + 1 + 1 = 65. The extra parentheses
    // keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(actions, (std::map<std::string_view, int>{{"RETRY", 32},
                                                       {"CONTACT_SUPPORT", 26},
                                                       {"RESET_TO_DEFAULT", 2},
                                                       {"CHECK_INPUTS", 2},
                                                       {"CHOOSE_LIGHT_OR_DARK", 1},
                                                       {"RELOGIN", 1},
                                                       {"UPDATE_NETWORK_SETTINGS", 1}}));
    EXPECT_EQ(with_detail, 51);
    // The vector is filled in table order and compared in order, so moving one of these five rows
    // past another fails here even if no text changed.
    EXPECT_EQ(without_placeholder, (std::vector<std::string_view>{"TH0002", "US0002", "AU0109", "AU0110", "MD3001"}));
}

TEST(ErrorCatalog, LookupIsExactAndCaseSensitive) {
    // Proves that the code is found when spelt exactly; without it, a lookup that returned null
    // for everything would pass the loop below.
    EXPECT_NE(find_catalog_entry("ZELK0001"), nullptr);
    // Near misses of the code just found: other case, one digit short, one digit too many, a space
    // before or after. NT0101 has the usual shape but is not in the table. The quotes in the
    // failure text make the stray spaces visible.
    for (std::string_view code : {"zelk0001", "Zelk0001", "ZELK001", "ZELK00011", " ZELK0001", "ZELK0001 ", "NT0101", ""})
        EXPECT_EQ(find_catalog_entry(code), nullptr) << '"' << code << '"';
}

}  // namespace
