#pragma once
// BrokerConnectionRuntimes: what the broker connection service asks of the live broker
// sessions of mode `vj`: take one or all of them down, and stop a connection's worker. The
// runtime supervisor (ostrel_runtime_supervisor.hpp) serves it; tests put their own first.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <variant>

#include "desktop/domain/broker_dm/ostrel_kind.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

class BrokerConnectionRuntimes {
public:
    virtual ~BrokerConnectionRuntimes() = default;
    // Its driver takes the connection's live runtime down, which then is dropped; success at
    // once when it has none. On a failure the runtime stays.
    virtual boost::asio::awaitable<Result<std::monostate, ApiError>> disconnect(std::string connection_id) = 0;
    // Every live runtime, all tried; the first failure.
    virtual boost::asio::awaitable<Result<std::monostate, ApiError>> disconnect_all() = 0;
    // Kills the connection's worker, when one runs, and waits until it is gone.
    virtual void stop_worker(domain::broker_dm::OstrelKind adapter_kind, const std::string& connection_id) = 0;
};

}  // namespace vozira_kelvo::services::broker_services
