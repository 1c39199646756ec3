/*
 * Keeps broker connection records in a map by connection id behind a reader-writer lock. Reads
 * share the lock and copy records out, while changes hold it exclusively, so a reader sees a whole
 * replacement or none of it.
 */
#include "desktop/state/broker_state/broker_connection_state.hpp"

#include <mutex>

namespace vozira_kelvo::state {

std::vector<BrokerConnectionRecord> BrokerConnectionState::all_records() const {
    std::shared_lock lock(lock_);
    std::vector<BrokerConnectionRecord> records;
    records.reserve(records_.size());
    for (const auto& [id, record] : records_) records.push_back(record);
    return records;
}

void BrokerConnectionState::replace_all(std::vector<BrokerConnectionRecord> records) {
    std::map<std::string, BrokerConnectionRecord> by_id;
    for (auto& record : records) by_id.insert_or_assign(record.connection_id, std::move(record));
    // The new map is complete before the lock is taken, so readers wait only for the swap. by_id
    // outlives the lock and frees the old records after the unlock.
    std::unique_lock lock(lock_);
    records_.swap(by_id);
}

void BrokerConnectionState::clear() {
    // Declared before the lock, so the old records are destroyed after the unlock.
    std::map<std::string, BrokerConnectionRecord> released;
    std::unique_lock lock(lock_);
    records_.swap(released);
}

std::optional<BrokerConnectionRecord> BrokerConnectionState::get(const std::string& connection_id) const {
    std::shared_lock lock(lock_);
    auto found = records_.find(connection_id);
    if (found == records_.end()) return std::nullopt;
    return found->second;
}

void BrokerConnectionState::upsert(BrokerConnectionRecord record) {
    std::unique_lock lock(lock_);
    // Copied first, because the record that holds the id is moved from in the next call.
    auto id = record.connection_id;
    records_.insert_or_assign(std::move(id), std::move(record));
}

std::optional<BrokerConnectionRecord> BrokerConnectionState::remove(const std::string& connection_id) {
    std::unique_lock lock(lock_);
    auto found = records_.find(connection_id);
    if (found == records_.end()) return std::nullopt;
    auto record = std::move(found->second);
    records_.erase(found);
    return record;
}

bool BrokerConnectionState::update(const std::string& connection_id,
                                   const std::function<void(BrokerConnectionRecord&)>& change) {
    std::unique_lock lock(lock_);
    auto found = records_.find(connection_id);
    if (found == records_.end()) return false;
    // The map key stays as it was, so a change must leave connection_id alone.
    change(found->second);
    return true;
}

}  // namespace vozira_kelvo::state
