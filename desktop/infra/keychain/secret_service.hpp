#pragma once
// The desktop keychain: generic secrets addressed by a service and an account, kept by the
// session's Secret Service (gnome-keyring, KeePassXC, …) and reached in-process through
// libsecret, so a secret never passes through a command line, a child's environment or a
// file of ours. Every call blocks the calling thread until the Secret Service answered; any
// thread may call.

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::keychain {

using vozira_shared::Result;

// Why a keychain call failed. `canceled` marks a refused or dismissed prompt (the
// collection stayed locked); its detail is then `user_canceled_detail`.
struct KeychainFailure {
    std::string detail;
    bool canceled = false;
};

inline constexpr std::string_view user_canceled_detail = "User canceled the operation.";

// Creates or replaces the item of (service, account) with exactly these bytes.
Result<std::monostate, KeychainFailure> store_secret(std::string_view service, std::string_view account,
                                                     std::string_view secret);

// The item's secret exactly as stored, or none when there is no such item.
Result<std::optional<std::string>, KeychainFailure> lookup_secret(std::string_view service, std::string_view account);

// Removes the item; removing an item that does not exist is done as well.
Result<std::monostate, KeychainFailure> clear_secret(std::string_view service, std::string_view account);

// The outcome with a failure turned into the caller's error, made from the failure's detail.
template <class T, class MakeError>
Result<T, vozira_shared::error::ApiError> or_api_error(Result<T, KeychainFailure> outcome, MakeError make_error) {
    if (outcome) return std::move(outcome).value();
    return make_error(outcome.error().detail);
}

}  // namespace vozira_kelvo::infra::keychain
