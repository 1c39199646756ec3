#pragma once
// The trading accounts the pages may trade with, filed by where they came from: the Zelk
// login of a user, or a broker connection under one broker user name. One lock guards the
// lists and the revision together, so a snapshot pairs a revision with the lists it counted.
// Every write raises the revision, whether or not it changed anything.

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "desktop/domain/broker_dm/trading_account_dm.hpp"

namespace vozira_kelvo::state {

using domain::broker_dm::TradingAccountSnapshotDto;
using domain::broker_dm::TradingAccountSource;

class TradingAccountState {
public:
    // Stores the cleaned list (an empty one too) in place of the source's former list.
    void set_source_accounts(const TradingAccountSource& source, const std::vector<std::string>& accounts);
    void clear_source(const TradingAccountSource& source);
    // Every list of that connection, whatever its broker user name.
    void clear_broker_connection(const std::string& connection_id);
    void clear_all();
    TradingAccountSnapshotDto snapshot() const;

private:
    // With the write lock held.
    void raise_revision();

    mutable std::shared_mutex lock_;
    std::map<TradingAccountSource, std::vector<std::string>> sources_;
    std::uint64_t revision_ = 0;
};

}  // namespace vozira_kelvo::state
