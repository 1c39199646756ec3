/*
 * Implements the driver interface with canned results: each operation appends a line to `calls`
 * before its outcome is decided, so failed attempts show up too. A connect then runs the test's
 * hook, checks the failures and builds a runtime, and the operations given that runtime read only
 * its connection id. The failure fields are copied out, not consumed, so they stay in force until
 * the test clears them.
 */
#pragma once
// An adapter driver made up by the test: it logs every record in with the record's id as
// its only account and its call number as round trip, records every call in order, fails
// the connects of the ids the test names, and may run a step of the test's during a connect.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"

namespace vk_test {

namespace broker = vozira_kelvo::services::broker_services;
using broker::BrokerConnectionCredentials;
using broker::BrokerConnectionRecord;
using broker::BrokerConnectionRuntime;
using broker::ContractsByProduct;
using broker::OstrelKind;
using broker::Product;
using broker::Task;
using vozira_shared::error::ApiError;

class FakeDriver final : public broker::OstrelDriver {
public:
    explicit FakeDriver(OstrelKind kind = OstrelKind::cqg) : kind_(kind) {}

    std::vector<std::string> calls;
    std::optional<ApiError> connect_failure;            // for every connect
    std::map<std::string, ApiError> connect_failures;   // by connection id
    std::optional<ApiError> disconnect_failure;
    std::optional<ApiError> products_failure;
    std::function<void(const BrokerConnectionRecord&)> while_connecting;

    OstrelKind adapter_kind() const override { return kind_; }
    // The coroutine holds references to its arguments, not copies, so the caller must keep both
    // alive until it finishes.
    Task<BrokerConnectionRuntime> connect(const BrokerConnectionRecord& record,
                                          const BrokerConnectionCredentials& credentials) override {
        calls.push_back("connect " + record.connection_id + " as " + credentials.username);
        // Runs after the call is logged but before the failures are looked at, so the hook can
        // still set connect_failure for this very connect.
        if (while_connecting) while_connecting(record);
        // The general failure wins over one listed for this id.
        if (connect_failure) co_return *connect_failure;
        if (auto failure = connect_failures.find(record.connection_id); failure != connect_failures.end())
            co_return failure->second;
        // calls.size() counts calls of every kind, this one included: after "connect a" and
        // "products a", connecting b gives 3.
        co_return BrokerConnectionRuntime{std::uint64_t{calls.size()}, record.connection_id, {record.connection_id}, kind_};
    }
    Task<std::monostate> disconnect(const BrokerConnectionRuntime& runtime) override {
        calls.push_back("disconnect " + runtime.connection_id);
        if (disconnect_failure) co_return *disconnect_failure;
        co_return std::monostate{};
    }
    void stop_worker(const std::string& connection_id) override { calls.push_back("stop " + connection_id); }
    Task<std::vector<Product>> load_products(const BrokerConnectionRuntime& runtime) override {
        calls.push_back("products " + runtime.connection_id);
        Product product;
        product.exchange_name = "CME";
        // The fixed name tells this list from a scoped one, whose products carry the connection
        // id.
        product.product_name = "all";
        co_return std::vector<Product>{product};
    }
    Task<std::vector<Product>> load_products_scoped(const BrokerConnectionRuntime& runtime,
                                                    const std::vector<std::string>& scope) override {
        calls.push_back("products " + runtime.connection_id + " within " + std::to_string(scope.size()));
        if (products_failure) co_return *products_failure;
        Product product;
        product.exchange_name = "CME";
        product.product_name = runtime.connection_id;
        // The same product twice, so a test can see whether the caller drops duplicates.
        co_return std::vector<Product>{product, product};
    }
    Task<ContractsByProduct> load_contracts(const BrokerConnectionRuntime& runtime,
                                            const std::vector<std::string>& keys) override {
        calls.push_back("contracts " + runtime.connection_id + " of " + std::to_string(keys.size()));
        // Succeeds with no contracts; only the number of keys asked for is logged.
        co_return ContractsByProduct{};
    }

private:
    OstrelKind kind_;
};

}  // namespace vk_test
