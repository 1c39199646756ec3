#pragma once
// The signed-in user's broker connections by connection id. Every read hands out copies;
// a change that depends on a record's current content goes through `update`, so no other
// task's change to the same record can fall between the read and the write.

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "desktop/domain/broker_dm/broker_connection_dm.hpp"

namespace vozira_kelvo::state {

using domain::broker_dm::BrokerConnectionRecord;

class BrokerConnectionState {
public:
    // In no particular order.
    std::vector<BrokerConnectionRecord> all_records() const;
    // Of two records with one id the later stays.
    void replace_all(std::vector<BrokerConnectionRecord> records);
    void clear();
    std::optional<BrokerConnectionRecord> get(const std::string& connection_id) const;
    void upsert(BrokerConnectionRecord record);
    std::optional<BrokerConnectionRecord> remove(const std::string& connection_id);
    // Applies `change` to the record with that id under the write lock; false when there is
    // none. `change` must not call back into this state.
    bool update(const std::string& connection_id, const std::function<void(BrokerConnectionRecord&)>& change);

private:
    mutable std::shared_mutex lock_;
    std::map<std::string, BrokerConnectionRecord> records_;
};

}  // namespace vozira_kelvo::state
