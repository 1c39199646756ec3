#pragma once
// The trade accounts of a CQG session, read from the answer to the accounts request that
// the logon sends right after CQG accepted it (information request id 1).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::error::ApiError;

// The information request id of the accounts request.
inline constexpr std::uint32_t accounts_request_id = 1;

struct CqgTradeAccount {
    std::string brokerage_account_number;  // as CQG sent it, blanks included
    std::int32_t account_id = 0;

    friend bool operator==(const CqgTradeAccount&, const CqgTradeAccount&) = default;
};

struct FetchedAccounts {
    std::vector<std::string> trader_accs;
    std::vector<CqgTradeAccount> trade_accounts;
};

// The account numbers of the accounts report in walk order (brokerages, their sales
// series, their accounts), blank numbers left out; nothing when `message` is not the
// answer; AU0110 when the answer is a failure or a user message came instead.
Result<std::optional<std::vector<std::string>>, ApiError> parse_accounts_from_server_msg(const ServerMsg& message);

// The same accounts, each with its CQG account id.
Result<std::optional<std::vector<CqgTradeAccount>>, ApiError> parse_trade_accounts_from_server_msg(
    const ServerMsg& message);

}  // namespace ostrel::adapters::cqg
