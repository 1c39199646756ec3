#pragma once
// What the option analytics read from an option contract's metadata: its expiry, the
// futures contract it is written on, and the key of its volatility surface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/domain/metadata_dm/contract_keys.hpp"

namespace vozira_kelvo::domain::metadata_dm {

using vozira_shared::nats::nats_payload::ostrel::Contract;

// 00:00 UTC, in epoch milliseconds, of the date a text names once trimmed of white space:
// eight digits YYYYMMDD (a real date), or six digits YYYYMM for the month's last day.
// Nothing for any other text.
std::optional<std::int64_t> parse_date_to_epoch(std::string_view text);

// The option's expiry: its expiry date when that parses, else its contract date; nothing
// when neither does.
std::optional<std::int64_t> option_expiry_epoch_ms(const Contract& contract);

// The futures contract an option is written on: the option's exchange, its product's
// underlying product name (trimmed) and the contract term (trimmed; the option's own
// contract date when it has none). Nothing when the underlying product name is blank.
std::optional<std::string> resolve_underlying_contract(const ContractIdParts& option, const Contract& contract,
                                                       const Product& product);

// exchange\product\call or \put.
std::string product_kind_key(std::string_view exchange, std::string_view product, OptionKind kind);

}  // namespace vozira_kelvo::domain::metadata_dm
