/*
 * Keeps each source's account list in a map and builds from it the one snapshot the pages read.
 * Writers hold the lock exclusively from the map change to the raised revision; a reader copies
 * both under the shared lock. Cleaning a new list and merging the lists for a snapshot are done
 * outside the lock, which is then held for map work and copying alone.
 */
#include "desktop/state/broker_state/trading_account_state.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <variant>

namespace vozira_kelvo::state {

namespace {

using domain::broker_dm::BrokerConnectionSource;
using domain::broker_dm::ZelkLoginSource;

// The outer and inner key of a source's list in the snapshot.
std::pair<std::string, std::string> snapshot_keys(const TradingAccountSource& source) {
    if (const auto* zelk = std::get_if<ZelkLoginSource>(&source)) return {"zelk", zelk->username};
    // std::get throws when the source holds another alternative, so a new kind of source needs its
    // own branch before this line.
    const auto& broker = std::get<BrokerConnectionSource>(source);
    return {broker.connection_id, broker.broker_username};
}

}  // namespace

void TradingAccountState::raise_revision() {
    // Stays at the largest value instead of wrapping to 0, so the revision never goes down.
    if (revision_ < std::numeric_limits<std::uint64_t>::max()) ++revision_;
}

void TradingAccountState::set_source_accounts(const TradingAccountSource& source,
                                              const std::vector<std::string>& accounts) {
    auto cleaned = domain::broker_dm::dedupe_accounts(accounts);
    std::unique_lock lock(lock_);
    sources_.insert_or_assign(source, std::move(cleaned));
    raise_revision();
}

void TradingAccountState::clear_source(const TradingAccountSource& source) {
    std::unique_lock lock(lock_);
    sources_.erase(source);
    raise_revision();
}

void TradingAccountState::clear_broker_connection(const std::string& connection_id) {
    std::unique_lock lock(lock_);
    std::erase_if(sources_, [&](const auto& entry) {
        // Null for a Zelk login, which therefore stays whatever the connection id is.
        const auto* broker = std::get_if<BrokerConnectionSource>(&entry.first);
        return broker && broker->connection_id == connection_id;
    });
    raise_revision();
}

void TradingAccountState::clear_all() {
    std::unique_lock lock(lock_);
    sources_.clear();
    raise_revision();
}

TradingAccountSnapshotDto TradingAccountState::snapshot() const {
    TradingAccountSnapshotDto snapshot;
    std::vector<std::string> all;
    {
        std::shared_lock lock(lock_);
        for (const auto& [source, accounts] : sources_) {
            all.insert(all.end(), accounts.begin(), accounts.end());
            auto [outer, inner] = snapshot_keys(source);
            snapshot.accounts_by_connection[outer].insert_or_assign(inner, accounts);
        }
        snapshot.revision = revision_;
    }
    snapshot.merged_accounts = domain::broker_dm::dedupe_accounts(all);
    // Sorted by account, so the merged order does not depend on which source a list came from.
    std::stable_sort(snapshot.merged_accounts.begin(), snapshot.merged_accounts.end());
    return snapshot;
}

}  // namespace vozira_kelvo::state
