#pragma once
// CQG's contract symbols as the contract load reads them: which symbol under a product
// root is the product's outright security, and the contract month of each leaf, taken
// from the first of its texts that tells one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::Contract;

// (exchange, product name) of "exchange\product[\...]"; nothing without a backslash.
std::optional<std::pair<std::string, std::string>> split_product_code(std::string_view product_code);

// The symbol's name, trimmed, is the product name, ASCII case ignored.
bool is_product_name(std::string_view symbol_name, std::string_view product_name);

// The symbol names the product: the same name trimmed, ASCII case ignored, or its letters
// and digits (upper-cased) beginning with the product's.
bool symbol_matches_product_name(std::string_view symbol_name, std::string_view product_name);

// Two characters "01" to "12".
bool is_valid_month(std::string_view two);

// The contract month (YYYYMM) of one text: a digit run (YYMM or 20YYMM), a month name
// followed by a four-digit year, or a token ending in a futures code, in that order.
std::optional<std::string> contract_month_of_text(std::string_view text);

// The contracts of a product's leaf symbols: deleted and parent symbols, and those whose
// texts tell no month, left out; sorted by month, the first of each month kept.
std::vector<Contract> contracts_from_contract_symbols(const std::string& product_code,
                                                      const std::vector<cqg_ws_envelope::Symbol>& symbols);

}  // namespace ostrel::adapters::cqg
