#pragma once
// TradingAccountService: how the sign-in and logout of mode `zelk` file the accounts of the
// Zelk login.

#include <string>
#include <vector>

#include "desktop/state/broker_state/trading_account_state.hpp"

namespace vozira_kelvo::services::broker_services {

class TradingAccountService {
public:
    explicit TradingAccountService(state::TradingAccountState& accounts) : accounts_(accounts) {}

    void sync_zelk_source(const std::string& username, const std::vector<std::string>& accounts) {
        accounts_.set_source_accounts(domain::broker_dm::ZelkLoginSource{username}, accounts);
    }
    void clear_zelk_source(const std::string& username) {
        accounts_.clear_source(domain::broker_dm::ZelkLoginSource{username});
    }

private:
    state::TradingAccountState& accounts_;
};

}  // namespace vozira_kelvo::services::broker_services
