#pragma once
// OstrelRuntimeSupervisor: the adapter drivers of mode `vj` by adapter kind and the live
// runtimes of the broker connections by connection id. Every caller reaches a connection's
// driver through it; a connection without a stored runtime is not active (VJ0003).
// OstrelDriver: what a driver offers for one adapter kind; drivers are immutable once
// registered and may be called from several tasks at once.

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/domain/broker_dm/broker_connection_dm.hpp"
#include "desktop/domain/broker_dm/broker_runtime_dm.hpp"
#include "desktop/services/broker_services/broker_connection_runtimes.hpp"
#include "desktop/state/locked.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"

namespace vozira_kelvo::services::broker_services {

using domain::broker_dm::BrokerConnectionCredentials;
using domain::broker_dm::BrokerConnectionRecord;
using domain::broker_dm::BrokerConnectionRuntime;
using domain::broker_dm::OstrelKind;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::ContractsByProduct;
using vozira_shared::nats::nats_payload::ostrel::Product;

template <class T>
using Task = boost::asio::awaitable<Result<T, ApiError>>;

class OstrelDriver {
public:
    virtual ~OstrelDriver() = default;
    virtual OstrelKind adapter_kind() const = 0;
    // Brings the connection's worker up and logs it in at the broker.
    virtual Task<BrokerConnectionRuntime> connect(const BrokerConnectionRecord& record,
                                                  const BrokerConnectionCredentials& credentials) = 0;
    virtual Task<std::monostate> disconnect(const BrokerConnectionRuntime& runtime) = 0;
    // Kills the connection's worker, when one runs, whether it has a runtime or not.
    virtual void stop_worker(const std::string& connection_id) = 0;
    // Every product of the broker.
    virtual Task<std::vector<Product>> load_products(const BrokerConnectionRuntime& runtime) = 0;
    // The products within `scope`; an empty scope asks for every product.
    virtual Task<std::vector<Product>> load_products_scoped(const BrokerConnectionRuntime& runtime,
                                                            const std::vector<std::string>& scope) = 0;
    virtual Task<ContractsByProduct> load_contracts(const BrokerConnectionRuntime& runtime,
                                                    const std::vector<std::string>& product_keys) = 0;
};

class OstrelRuntimeSupervisor final : public BrokerConnectionRuntimes {
public:
    // Replaces any driver of the same kind.
    void register_driver(std::shared_ptr<OstrelDriver> driver);

    // A copy of the connection's runtime with its driver; VJ0003 when it is not active,
    // VJ0004 when its kind has no driver.
    Result<std::pair<std::shared_ptr<OstrelDriver>, BrokerConnectionRuntime>, ApiError> resolve_driver_and_runtime(
        const std::string& connection_id) const;

    // Connects through the driver of the record's kind and stores the runtime, replacing
    // (without disconnecting) any earlier one of the id; a failure stores nothing.
    Task<BrokerConnectionRuntime> connect(const BrokerConnectionRecord& record,
                                          const BrokerConnectionCredentials& credentials);
    // Disconnects a live connection and forgets its runtime; nothing to do for one that is
    // not active. A failed driver keeps the runtime stored.
    Task<std::monostate> disconnect(std::string connection_id) override;
    // Every live connection, each forgotten once its driver was called whatever the
    // outcome; the first failure is returned after all were tried.
    Task<std::monostate> disconnect_all() override;
    // Through the driver of the kind, whether the connection is live or not; a kind without
    // a driver never had a worker.
    void stop_worker(OstrelKind adapter_kind, const std::string& connection_id) override;

    Task<std::vector<Product>> load_products(std::string connection_id);
    Task<std::vector<Product>> load_products_scoped(std::string connection_id, std::vector<std::string> scope);
    Task<ContractsByProduct> load_contracts(std::string connection_id, std::vector<std::string> product_keys);

private:
    Result<std::shared_ptr<OstrelDriver>, ApiError> driver_for(OstrelKind kind) const;
    std::optional<BrokerConnectionRuntime> stored_runtime(const std::string& connection_id) const;
    void forget(const std::string& connection_id);

    state::Locked<std::map<OstrelKind, std::shared_ptr<OstrelDriver>>> drivers_;
    state::Locked<std::map<std::string, BrokerConnectionRuntime>> runtimes_;
};

}  // namespace vozira_kelvo::services::broker_services
