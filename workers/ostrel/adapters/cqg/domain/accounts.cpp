/*
 * Finds the answer to the accounts request in a server message and flattens its nested report into
 * a list. Both public functions run the same template and differ only in the entry they build from
 * an account, so they agree on order, on skipped accounts and on errors. The outcome has three
 * forms: an error, an empty optional for a message that is not the answer, and a list.
 */
#include "workers/ostrel/adapters/cqg/domain/accounts.hpp"

#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::cqg {

namespace {

// Status codes below this count as success: 99 is still read as a report, 100 is an error.
constexpr std::uint32_t first_failure_status = 100;

// The accounts of the answer in `message`, each made into an entry by `entry`.
template <class Entry, class MakeEntry>
Result<std::optional<std::vector<Entry>>, ApiError> parse_accounts(const ServerMsg& message, MakeEntry entry) {
    for (const auto& report : message.information_reports()) {
        // A message can carry reports for other requests, and those are passed over by id.
        if (report.id() != accounts_request_id) continue;
        if (report.status_code() >= first_failure_status) {
            auto text = report.has_text_message() ? report.text_message() : std::string("CQG accounts request failed");
            return ApiError::from_code("AU0110").with_msg(std::move(text)).with_key("AU0110.accountsRequestFailed");
        }
        std::vector<Entry> entries;
        for (const auto& brokerage : report.accounts_report().brokerages())
            for (const auto& series : brokerage.sales_series())
                for (const auto& account : series.accounts())
                    if (!vozira_shared::utils::trim_white_space(account.brokerage_account_number()).empty())
                        entries.push_back(entry(account));
        // An answer without usable accounts gives an empty list inside a filled optional, which
        // callers can tell apart from no answer yet.
        return std::optional(std::move(entries));
    }
    // Reached only when no report had the accounts id, so a matching report takes precedence over
    // a user message.
    if (!message.user_messages().empty()) return ApiError::from_code("AU0110").with_msg(message.user_messages(0).text());
    return std::optional<std::vector<Entry>>();
}

}  // namespace

Result<std::optional<std::vector<std::string>>, ApiError> parse_accounts_from_server_msg(const ServerMsg& message) {
    return parse_accounts<std::string>(
        message, [](const cqg_ws_envelope::Account& account) { return account.brokerage_account_number(); });
}

Result<std::optional<std::vector<CqgTradeAccount>>, ApiError> parse_trade_accounts_from_server_msg(
    const ServerMsg& message) {
    return parse_accounts<CqgTradeAccount>(message, [](const cqg_ws_envelope::Account& account) {
        return CqgTradeAccount{account.brokerage_account_number(), account.account_id()};
    });
}

}  // namespace ostrel::adapters::cqg
