#pragma once
// CQG trades in the system's own form: one `TradeFill` per trade of a fill transaction,
// keyed for dedupe by account and fill id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workers/ostrel/adapters/cqg/domain/orders.hpp"

namespace ostrel::adapters::cqg {

// Transaction statuses that carry fills.
bool is_fill_transaction(std::uint32_t status);

// The CQG contract id a trade is mapped for: its order's, else its specific, else its own.
std::uint32_t trade_contract_id(const cqg_ws_envelope::OrderStatus& status, const cqg_ws_envelope::Trade& trade);

// "<account id>:fill:<fill id>".
std::string fill_event_id(std::int32_t account_id, std::string_view fill_id);

// The trade as a fill; nothing without a usable `trade_match_id` (or, lacking one, `leg_execution_id`).
std::optional<TradeFill> map_transaction_trade_to_fill(const cqg_ws_envelope::OrderStatus& status,
                                                       const cqg_ws_envelope::TransactionStatus& transaction,
                                                       const cqg_ws_envelope::Trade& trade,
                                                       std::optional<std::int64_t> base_time,
                                                       const std::optional<std::string>& stable_client_order_id,
                                                       const ResolvedContractCache& contracts, const AccountMap& accounts);

// The trade's date, YYYY-MM-DD: a calendar YYYYMMDD as written, else milliseconds after
// the session's base time, else (without one) epoch milliseconds from 100000000000 on.
std::optional<std::string> trade_date_text(std::int64_t raw, std::optional<std::int64_t> base_time);

// The fill with the contract fields of `key` (and the contract's CQG symbol).
void set_fill_contract(TradeFill& fill, const std::string& key);

}  // namespace ostrel::adapters::cqg
