#pragma once
// The trading accounts the pages may trade with: where each list came from, and the merged
// answer of the account list command.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::broker_dm {

// The accounts of one user's Zelk login.
struct ZelkLoginSource {
    std::string username;
    friend auto operator<=>(const ZelkLoginSource&, const ZelkLoginSource&) = default;
};

// The accounts one broker connection reported for one broker user name.
struct BrokerConnectionSource {
    std::string connection_id;
    std::string broker_username;
    friend auto operator<=>(const BrokerConnectionSource&, const BrokerConnectionSource&) = default;
};

// Two sources are one key only when kind and every text are equal byte for byte.
using TradingAccountSource = std::variant<ZelkLoginSource, BrokerConnectionSource>;

struct TradingAccountSnapshotDto {
    std::uint64_t revision = 0;
    std::vector<std::string> merged_accounts;  // deduplicated, ascending by bytes
    // "zelk" or the connection id, then the Zelk or broker user name, then that source's list.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> accounts_by_connection;

    friend bool operator==(const TradingAccountSnapshotDto&, const TradingAccountSnapshotDto&) = default;

    static constexpr std::string_view wire_name = "TradingAccountSnapshotDto";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = TradingAccountSnapshotDto;
        return std::tuple{member("revision", &T::revision, Read::required),
                          member("merged_accounts", &T::merged_accounts, Read::required),
                          member("accounts_by_connection", &T::accounts_by_connection, Read::required)};
    }
};

// Each id trimmed of Unicode white space; blank ones and exact repeats dropped; first-seen order.
std::vector<std::string> dedupe_accounts(const std::vector<std::string>& accounts);

}  // namespace vozira_kelvo::domain::broker_dm
