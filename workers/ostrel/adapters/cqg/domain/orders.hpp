#pragma once
// CQG order statuses in the system's own form: one `Order` and the route an amend or
// cancel needs per status, and what orders and fills share: the canonical contract key of
// a CQG contract id (or the placeholder "CQG\<id>" until the contract is known), the
// split of a key into its three parts, the symbol of CQG contract metadata, CQG
// quantities and the RFC 3339 text of a CQG timestamp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/nats/nats_payload/order_enums.hpp"
#include "workers/ostrel/adapters/cqg/domain/accounts.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"
#include "workers/ostrel/adapters/cqg/state/order_routing_state.hpp"

namespace ostrel::adapters::cqg {

namespace order_enums = vozira_shared::nats::nats_payload::order_enums;

// CQG account id → the account's name (its brokerage account number), which orders and
// fills carry as `trader_account`.
using AccountMap = std::unordered_map<std::int32_t, std::string>;

// A later account with the same id replaces an earlier one.
AccountMap make_account_map(const std::vector<CqgTradeAccount>& accounts);

struct MappedOrder {
    Order order;
    CqgOrderRoute route;
};

// The status as an `Order` and its route; nothing without an order, with a blank order
// id or a blank stable client order id. Every member the status cannot tell is absent.
std::optional<MappedOrder> map_order_status(const cqg_ws_envelope::OrderStatus& status,
                                            const ResolvedContractCache& contracts, const AccountMap& accounts,
                                            std::string_view stable_client_order_id);

// The cached contract of a CQG contract id, if any.
const ResolvedContract* find_resolved_contract(const ResolvedContractCache& contracts, std::uint32_t contract_id);

// The first of the status's contract metadata describing `contract_id`, if any.
const cqg_ws_envelope::ContractMetadata* find_contract_metadata(const cqg_ws_envelope::OrderStatus& status,
                                                                std::uint32_t contract_id);

// The contract's canonical key: the cached contract's, else one built from the
// metadata's symbol (exchange from the cached contracts of the same root, else the
// metadata's instrument group), else "CQG\" and the id.
std::string resolve_canonical_contract_symbol(std::uint32_t contract_id, const ResolvedContractCache& contracts,
                                              const cqg_ws_envelope::ContractMetadata* metadata);

// The metadata's contract symbol trimmed, else its dialect symbol trimmed; nothing when both are blank.
std::optional<std::string> primary_contract_symbol(const cqg_ws_envelope::ContractMetadata& metadata);

// The product and contract date (YYYYMM) a CQG symbol ends in, read from its last run of
// ASCII letters and digits, upper-cased: a run of 9 or more ending in "20", two characters
// and a month 01-12; else a run of 4 or more ending in a futures code (F.US.ZCEZ25 gives
// ZCE and 202512).
struct ProductAndDate {
    std::string product;
    std::string date;
};
std::optional<ProductAndDate> parse_product_and_contract_date(std::string_view symbol);

struct CanonicalParts {
    std::optional<std::string> exchange;
    std::optional<std::string> contract_name;
    std::optional<std::string> contract_date;
};
// The first three backslash-separated parts of a key; an empty or missing part is absent.
CanonicalParts split_canonical_symbol(std::string_view key);

// RFC 3339 in UTC with the fewest fraction digits that hold the nanoseconds exactly;
// nothing for an absent timestamp or one outside the years 0000 to 9999.
std::optional<std::string> timestamp_to_rfc3339(const cqg_ws_envelope::Timestamp* timestamp);

// A CQG Decimal's value, and the same as a whole 32-bit number when it is one.
double decimal_value(const cqg_ws_envelope::Decimal& decimal);
std::optional<std::int32_t> decimal_to_i32(const cqg_ws_envelope::Decimal& decimal);

// The CQG side, open/close and speculation codes; nothing for a code not in the table.
std::optional<order_enums::CanonicalOrderSide> side_from_cqg(std::uint32_t code);
std::optional<order_enums::CanonicalOpenClose> open_close_from_cqg(std::uint32_t code);
std::optional<order_enums::CanonicalHedgeFlag> hedge_flag_from_cqg(std::uint32_t code);
order_enums::CanonicalOrderStatus status_from_cqg(std::uint32_t code);

// Statuses to handle, in order, wherever they are kept.
using StatusList = std::vector<const cqg_ws_envelope::OrderStatus*>;
StatusList status_list(const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderStatus>& statuses);

// Every status with a chain order id, stored whole under its chain key (a later one
// replacing an earlier), for the order contract path.
using CachedOrderStatuses = std::unordered_map<std::string, cqg_ws_envelope::OrderStatus>;
void cache_order_statuses_by_contract_id(CachedOrderStatuses& cache,
                                         const google::protobuf::RepeatedPtrField<cqg_ws_envelope::OrderStatus>& statuses);

}  // namespace ostrel::adapters::cqg
