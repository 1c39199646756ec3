/*
 * Keeps two maps, drivers by kind and runtimes by connection id, and routes each broker call
 * through them. A successful connect stores the runtime the driver returned; later calls look it
 * up by id, take the driver from the runtime's own kind and pass both on. Lookups hand out copies,
 * so no map entry is referenced while a driver call is suspended. Drivers have to be registered
 * before a connection of their kind can be connected, loaded or disconnected.
 */
#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"

#include "desktop/domain/broker_dm/broker_error_codes.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::broker_services {

namespace dm = domain::broker_dm;
using dm::kind_name;

namespace {

constexpr vozira_shared::utils::Logger runtime_log{"vozira_kelvo::services::broker_services::ostrel_runtime"};

}  // namespace

void OstrelRuntimeSupervisor::register_driver(std::shared_ptr<OstrelDriver> driver) {
    // Read before the pointer is moved into the map, since the driver cannot be asked through it
    // afterwards.
    const auto kind = driver->adapter_kind();
    drivers_.update([&](auto& all) { all.insert_or_assign(kind, std::move(driver)); });
}

Result<std::shared_ptr<OstrelDriver>, ApiError> OstrelRuntimeSupervisor::driver_for(OstrelKind kind) const {
    // The shared pointer is copied out, so a caller in the middle of a call keeps its driver alive
    // even if register_driver replaces it meanwhile.
    auto driver = drivers_.read([&](const auto& all) -> std::shared_ptr<OstrelDriver> {
        auto found = all.find(kind);
        return found == all.end() ? nullptr : found->second;
    });
    if (!driver)
        return ApiError::from_code(dm::driver_missing_code)
            .with_msg("No adapter driver registered for '" + kind_name(kind) + "'");
    return driver;
}

std::optional<BrokerConnectionRuntime> OstrelRuntimeSupervisor::stored_runtime(const std::string& connection_id) const {
    return runtimes_.read([&](const auto& all) -> std::optional<BrokerConnectionRuntime> {
        auto found = all.find(connection_id);
        if (found == all.end()) return std::nullopt;
        return found->second;
    });
}

void OstrelRuntimeSupervisor::forget(const std::string& connection_id) {
    runtimes_.update([&](auto& all) { all.erase(connection_id); });
}

Result<std::pair<std::shared_ptr<OstrelDriver>, BrokerConnectionRuntime>, ApiError>
OstrelRuntimeSupervisor::resolve_driver_and_runtime(const std::string& connection_id) const {
    // The two lookups are separate steps: the runtime returned is the one stored at this moment,
    // and a disconnect right after does not change the caller's copy.
    auto runtime = stored_runtime(connection_id);
    if (!runtime)
        return ApiError::from_code(dm::connection_unknown_code)
            .with_msg("Broker connection '" + connection_id + "' is not active");
    auto driver = driver_for(runtime->adapter_kind);
    if (!driver) return std::move(driver).error();
    return std::pair{std::move(driver).value(), std::move(*runtime)};
}

Task<BrokerConnectionRuntime> OstrelRuntimeSupervisor::connect(const BrokerConnectionRecord& record,
                                                               const BrokerConnectionCredentials& credentials) {
    const auto kind = kind_name(record.adapter_kind);
    runtime_log.info("adapter runtime connect start", {{"connection_id", record.connection_id}, {"adapter_kind", kind}});
    auto driver = driver_for(record.adapter_kind);
    if (!driver) co_return std::move(driver).error();
    auto runtime = co_await (*driver)->connect(record, credentials);
    if (!runtime) co_return runtime;
    runtime_log.info("adapter runtime connect stored", {{"connection_id", runtime->connection_id},
                                                        {"adapter_kind", kind_name(runtime->adapter_kind)}});
    // Filed under the id in the returned runtime rather than the record's, so that is the id later
    // calls must use.
    runtimes_.update([&](auto& all) { all.insert_or_assign(runtime->connection_id, *runtime); });
    co_return runtime;
}

Task<std::monostate> OstrelRuntimeSupervisor::disconnect(std::string connection_id) {
    const auto runtime = stored_runtime(connection_id);
    // An unknown id counts as success, which makes a repeated disconnect harmless.
    if (!runtime) co_return std::monostate{};
    auto driver = driver_for(runtime->adapter_kind);
    if (!driver) co_return std::move(driver).error();
    auto disconnected = co_await (*driver)->disconnect(*runtime);
    if (disconnected) forget(connection_id);
    co_return disconnected;
}

Task<std::monostate> OstrelRuntimeSupervisor::disconnect_all() {
    // The loop walks a copy because forget erases from the stored map on the way; a connection
    // stored after this point is not visited.
    const auto live = runtimes_.get();
    std::optional<ApiError> first;
    for (const auto& [connection_id, runtime] : live) {
        auto driver = driver_for(runtime.adapter_kind);
        Result<std::monostate, ApiError> disconnected = std::monostate{};
        if (!driver) {
            // Without a driver nothing was called, so the runtime stays stored, unlike in the
            // branch below.
            disconnected = std::move(driver).error();
        } else {
            disconnected = co_await (*driver)->disconnect(runtime);
            forget(connection_id);
        }
        if (disconnected) continue;
        runtime_log.warn("[vj] broker runtime disconnect failed during supervisor cleanup for '" + connection_id +
                         "' (adapter=" + kind_name(runtime.adapter_kind) +
                         "): " + vozira_shared::json::debug_text(disconnected.error()));
        // Moved only after the warning above has printed it. If a succeeds and b and c fail, both
        // failures are logged and b's error is returned, as the map yields ids in sorted order.
        if (!first) first = std::move(disconnected).error();
    }
    if (first) co_return std::move(*first);
    co_return std::monostate{};
}

void OstrelRuntimeSupervisor::stop_worker(OstrelKind adapter_kind, const std::string& connection_id) {
    // A failed lookup is dropped here, as the method has no result to carry it.
    if (auto driver = driver_for(adapter_kind)) (*driver)->stop_worker(connection_id);
}

Task<std::vector<Product>> OstrelRuntimeSupervisor::load_products(std::string connection_id) {
    auto live = resolve_driver_and_runtime(connection_id);
    if (!live) co_return std::move(live).error();
    // The driver pointer and the runtime live in this coroutine's frame, so the references given
    // to the driver stay valid until its answer arrives.
    co_return co_await live->first->load_products(live->second);
}

Task<std::vector<Product>> OstrelRuntimeSupervisor::load_products_scoped(std::string connection_id,
                                                                         std::vector<std::string> scope) {
    auto live = resolve_driver_and_runtime(connection_id);
    if (!live) co_return std::move(live).error();
    co_return co_await live->first->load_products_scoped(live->second, scope);
}

Task<ContractsByProduct> OstrelRuntimeSupervisor::load_contracts(std::string connection_id,
                                                                 std::vector<std::string> product_keys) {
    auto live = resolve_driver_and_runtime(connection_id);
    if (!live) co_return std::move(live).error();
    // The keys were taken by value for the same reason: the driver gets a reference to this
    // frame's copy, not to the caller's list.
    co_return co_await live->first->load_contracts(live->second, product_keys);
}

}  // namespace vozira_kelvo::services::broker_services
