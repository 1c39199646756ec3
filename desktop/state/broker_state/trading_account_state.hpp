#pragma once
// The trading accounts the pages may trade with, filed by where they came from: the Zelk
// login of a user, or a broker connection.

#include <map>
#include <string>
#include <vector>

#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

class TradingAccountState {
public:
    // The accounts the Zelk login of `username` gave, replacing earlier ones of that user.
    void sync_zelk_source(const std::string& username, std::vector<std::string> accounts) {
        sources_.update([&](Sources& all) { all.insert_or_assign(zelk_source(username), std::move(accounts)); });
    }
    void clear_zelk_source(const std::string& username) {
        sources_.update([&](Sources& all) { all.erase(zelk_source(username)); });
    }
    std::vector<std::string> zelk_accounts(const std::string& username) const {
        return sources_.read([&](const Sources& all) {
            auto found = all.find(zelk_source(username));
            return found == all.end() ? std::vector<std::string>{} : found->second;
        });
    }
    void clear_all() { sources_.set({}); }

private:
    using Sources = std::map<std::string, std::vector<std::string>>;
    static std::string zelk_source(const std::string& username) { return "zelk:" + username; }
    Locked<Sources> sources_;
};

}  // namespace vozira_kelvo::state
