#pragma once
// The backslash-joined keys that name products (EXCHANGE\PRODUCT), contracts
// (EXCHANGE\PRODUCT\DATE) and option series (EXCHANGE\PRODUCT\call or \put). Segments are
// taken verbatim: nothing is trimmed or case-folded unless a function says so, and an empty
// segment is a segment ("\\" has three).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::domain::metadata_dm {

using vozira_shared::nats::nats_payload::option_kind::OptionKind;
using vozira_shared::nats::nats_payload::ostrel::Product;

struct ContractIdParts {
    std::string exchange;
    std::string product;
    std::string contract_date;
    friend bool operator==(const ContractIdParts&, const ContractIdParts&) = default;
};

// The first three segments; nothing with fewer than three. Later segments are ignored.
std::optional<ContractIdParts> split_contract_id(std::string_view contract_id);

// The product key and the kind of "EXCHANGE\PRODUCT\call" or "...\put" (lower case only);
// nothing for any other third segment or fewer than three segments.
std::optional<std::pair<std::string, OptionKind>> parse_product_kind_key(std::string_view key);

// The second segment, ASCII upper-cased ("SHFE\ag\202501" gives "AG"); empty without a
// backslash or with an empty second segment.
std::string extract_product_token(std::string_view key);

// The product key + "\" + the contract date.
std::string contract_id(std::string_view product_key, std::string_view contract_date);

// The catalogue's key of a product: its exchange and product names, each trimmed of white
// space, joined by one backslash; nothing when that leaves only backslashes ("\ES" and
// "CME\" are keys, "\" and "\\\" are not).
std::optional<std::string> catalogue_product_key(const Product& product);

// The product code the contract preload asks for: the catalogue key when both trimmed
// names are there and the product name holds no backslash; else the name that holds a
// whole key already (the product name when it has a backslash, else the exchange), without
// its outer backslashes; nothing when no such key is left.
std::optional<std::string> preload_product_code(const Product& product);

}  // namespace vozira_kelvo::domain::metadata_dm
