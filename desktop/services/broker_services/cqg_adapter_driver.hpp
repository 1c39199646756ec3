#pragma once
// CqgAdapterDriver: the adapter driver of kind `cqg`. Each CQG broker connection has a
// worker of its own (the connection id is its instance): connecting starts it, waits until
// it answers, hands it the connection's CQG WebAPI endpoint and has it log in; product and
// contract lists are asked of it; disconnecting kills it. A connect that fails once its
// worker was ensured stops that worker again, so no broker session outlives a failed connect.

#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"

namespace vozira_kelvo::services::broker_services {

// The readiness and endpoint waits of a CQG worker: MD0001 for an attempt that cannot be
// sent or runs out of time, MD0002 for an unreadable reply, and MD0001 "CQG adapter
// service is not ready yet. Please retry." at the end.
AckWaitParams cqg_ack_wait();

class CqgAdapterDriver final : public OstrelDriver {
public:
    CqgAdapterDriver(BrokerWorkerSupervisor& workers, vozira_shared::nats::NatsConnectionManager& bus,
                     AckWaitParams wait = cqg_ack_wait())
        : workers_(workers), bus_(bus), wait_(std::move(wait)) {}

    OstrelKind adapter_kind() const override { return OstrelKind::cqg; }
    // VJ0014 for a blank user name or password, VJ0016 for a missing endpoint, blank host
    // or port 0; then the worker's readiness (MD0001), and the login: AU0106 when it cannot
    // be sent, AU0108 for an unreadable reply, BW0006 at once when the worker ends while it
    // waits, or the worker's own error unchanged.
    Task<BrokerConnectionRuntime> connect(const BrokerConnectionRecord& record,
                                          const BrokerConnectionCredentials& credentials) override;
    Task<std::monostate> disconnect(const BrokerConnectionRuntime& runtime) override;
    void stop_worker(const std::string& connection_id) override;
    // MD2110 when the request fails, MD2113 for an unreadable reply, or the worker's error.
    Task<std::vector<Product>> load_products(const BrokerConnectionRuntime& runtime) override;
    Task<std::vector<Product>> load_products_scoped(const BrokerConnectionRuntime& runtime,
                                                    const std::vector<std::string>& scope) override;
    // MD2114 when the request fails, MD2116 for an unreadable reply, or the worker's error.
    Task<ContractsByProduct> load_contracts(const BrokerConnectionRuntime& runtime,
                                            const std::vector<std::string>& product_keys) override;

private:
    Task<BrokerConnectionRuntime> ensure_ready_and_log_in(const BrokerConnectionRecord& record,
                                                          const BrokerConnectionCredentials& credentials,
                                                          vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint endpoint);
    Task<std::vector<Product>> request_cqg_product_list(const BrokerConnectionRuntime& runtime,
                                                        const std::vector<std::string>& scope);

    BrokerWorkerSupervisor& workers_;
    vozira_shared::nats::NatsConnectionManager& bus_;
    const AckWaitParams wait_;
};

}  // namespace vozira_kelvo::services::broker_services
