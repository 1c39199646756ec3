/*
 * Keeps passwords in a map keyed by service and account, which a test may also fill or read
 * directly. Each operation counts the call first, then takes a queued failure if there is one, and
 * touches the map only when none is queued. The three failure queues are independent of each
 * other, and nothing here takes a lock.
 */
#pragma once
// A keychain in memory for the credential stores' rules: counts every call and fails the
// calls a test queues, in order.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "desktop/infra/keychain/broker_credential_backend.hpp"

namespace vk_test {

using vozira_kelvo::infra::keychain::BrokerCredentialBackend;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

class FakeCredentialBackend final : public BrokerCredentialBackend {
public:
    struct Calls {
        int set = 0;
        int get = 0;
        int remove = 0;
    };
    using Key = std::pair<std::string, std::string>;  // service, account

    std::map<Key, std::string> items;
    Calls calls;
    // One entry fails one call of its kind: with a single error in get_failures, the first read
    // fails and the second looks in `items`.
    std::deque<ApiError> set_failures, get_failures, delete_failures;

    Result<std::monostate, ApiError> set_password(const std::string& service, const std::string& account,
                                                  const std::string& password) override {
        ++calls.set;
        if (auto failure = next(set_failures)) return *failure;
        items[{service, account}] = password;
        return std::monostate{};
    }
    Result<std::optional<std::string>, ApiError> get_password(const std::string& service,
                                                              const std::string& account) override {
        ++calls.get;
        if (auto failure = next(get_failures)) return *failure;
        auto at = items.find({service, account});
        // A missing entry is a successful read of an empty optional, not an error.
        return at == items.end() ? std::optional<std::string>{} : std::optional<std::string>{at->second};
    }
    Result<std::monostate, ApiError> delete_password(const std::string& service, const std::string& account) override {
        ++calls.remove;
        if (auto failure = next(delete_failures)) return *failure;
        // Erasing an absent key does nothing, so deleting twice succeeds both times.
        items.erase({service, account});
        return std::monostate{};
    }

private:
    static std::optional<ApiError> next(std::deque<ApiError>& failures) {
        if (failures.empty()) return std::nullopt;
        auto failure = std::move(failures.front());
        failures.pop_front();
        return failure;
    }
};

}  // namespace vk_test
