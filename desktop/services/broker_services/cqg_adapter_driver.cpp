/*
 * Runs a CQG connection through a worker process of its own, reached by requests over NATS.
 * Connecting checks the record and credentials, has the supervisor provide the worker, waits until
 * it is ready and has the endpoints, and then logs in; a failure after the worker was ensured
 * stops it again. Disconnecting is just stopping that worker. The connection id ties it all
 * together, as it names both the worker and the subjects, so the product and contract requests
 * find their worker by the id in the runtime.
 */
#include "desktop/services/broker_services/cqg_adapter_driver.hpp"

#include "desktop/domain/broker_dm/broker_error_codes.hpp"
#include "desktop/services/broker_services/worker_readiness.hpp"
#include "desktop/services/broker_services/worker_stop.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::broker_services {

namespace dm = domain::broker_dm;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::error::ErrorCode;
using vozira_shared::nats::BrokerSubjects;
using vozira_shared::utils::trim_white_space;

namespace {

constexpr vozira_shared::utils::Logger cqg_log{"vozira_kelvo::services::broker_services::cqg_adapter_driver"};
// Part of both the worker key and the subjects. Ensuring and stopping must use the same value, or
// a stop would miss the worker.
constexpr std::string_view adapter = "cqg";

// Text of white space only counts as missing too.
bool blank(std::string_view text) { return trim_white_space(text).empty(); }

Result<BrokerSubjects, ApiError> connection_subjects(const std::string& connection_id) {
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", adapter, connection_id);
    if (!builder) return std::move(builder).error();
    return BrokerSubjects(std::move(builder).value());
}

// The CQG WebAPI endpoint of the record, its host trimmed; none when it is not usable.
std::optional<ostrel::NetworkEndpoint> usable_endpoint(const BrokerConnectionRecord& record) {
    // The test for a missing endpoint comes first, as the others read through it. A port of 0 or a
    // blank host counts as not set.
    if (!record.api_endpoint || record.api_endpoint->port == 0 || blank(record.api_endpoint->ip)) return std::nullopt;
    return ostrel::NetworkEndpoint{std::string(trim_white_space(record.api_endpoint->ip)), record.api_endpoint->port};
}

// One metadata request of the connection's worker; an empty query list asks for everything.
template <class Reply>
Task<Reply> request_metadata(vozira_shared::nats::NatsConnectionManager& bus, const std::string& connection_id,
                             std::string (BrokerSubjects::*subject)() const, std::string data_type,
                             const std::vector<std::string>& query, ErrorCode request_code, ErrorCode reply_code) {
    auto client = bus.ensure_client();
    if (!client) co_return std::move(client).error();
    auto subjects = connection_subjects(connection_id);
    if (!subjects) co_return std::move(subjects).error();
    std::optional<std::string> encoded;
    // The list travels as JSON text inside a string field, so A and B become ["A","B"]. An empty
    // list leaves the field unset instead of sending "[]".
    if (!query.empty()) encoded = vozira_shared::json::write_text(query);
    const ostrel::GetMetaDataRequest request{std::move(data_type), std::move(encoded), ""};
    // A named local, like the request, so that both live in the coroutine's frame until the reply
    // is in.
    const auto to = ((*subjects).*subject)();
    co_return co_await vozira_shared::nats::request_ack<Reply>(*client, to, request, request_code, reply_code);
}

}  // namespace

AckWaitParams cqg_ack_wait() {
    // Two of the codes are equal, so a caller can tell these failures apart by message but not by
    // code.
    return {.send_code = "MD0001",
            .reply_code = "MD0002",
            .failure_code = "MD0001",
            .failure_message = "CQG adapter service is not ready yet. Please retry."};
}

Task<BrokerConnectionRuntime> CqgAdapterDriver::connect(const BrokerConnectionRecord& record,
                                                        const BrokerConnectionCredentials& credentials) {
    cqg_log.info("CQG driver connect start", {{"connection_id", record.connection_id}, {"username", credentials.username}});
    // Credentials and endpoint are checked before the worker is ensured, so a connect refused for
    // its input starts no process.
    if (blank(credentials.username) || blank(credentials.password))
        co_return ApiError::from_code(dm::password_missing_code)
            .with_msg("Broker username and password are required for broker connect")
            .with_key("VJ0014.credentialsRequiredForConnect");
    auto endpoint = usable_endpoint(record);
    if (!endpoint)
        co_return ApiError::from_code(dm::endpoint_missing_code)
            .with_msg("CQG WebAPI host and port are required for broker connect")
            .with_key("VJ0016.hostPortRequiredForConnect");
    cqg_log.info("CQG driver ensuring worker", {{"connection_id", record.connection_id},
                                                {"endpoint_host", endpoint->ip},
                                                {"endpoint_port", std::to_string(endpoint->port)}});
    // This gives no sign yet that the worker answers on its subjects; the wait for that comes
    // next.
    if (auto ensured = workers_.ensure_ostrel_vj(adapter, record.connection_id); !ensured)
        co_return std::move(ensured).error();
    auto runtime = co_await ensure_ready_and_log_in(record, credentials, std::move(*endpoint));
    // The one place that cleans up for every error returned by ensure_ready_and_log_in, whose own
    // steps therefore just return. It kills the worker whether this call started it or found it
    // running.
    if (!runtime) stop_worker(record.connection_id);
    co_return runtime;
}

Task<BrokerConnectionRuntime> CqgAdapterDriver::ensure_ready_and_log_in(const BrokerConnectionRecord& record,
                                                                        const BrokerConnectionCredentials& credentials,
                                                                        ostrel::NetworkEndpoint endpoint) {
    auto subjects = connection_subjects(record.connection_id);
    if (!subjects) co_return std::move(subjects).error();
    // Asked for only to fail early: without the bus, the wait below could not succeed.
    if (auto client = bus_.ensure_client(); !client) co_return std::move(client).error();
    WorkerWait wait{workers_, bus_, wait_};
    // Must match the key the supervisor files the worker under: id "42" gives "cqg-42".
    const auto key = worker_key(adapter, record.connection_id);
    // The record has a single endpoint, which fills both fields of the update.
    ostrel::BrokerEndpointsUpdate endpoints{endpoint, endpoint};
    // Has to come before the login, because the login request names no host or port.
    auto ready = co_await await_ready_and_push_endpoints(wait, key, *subjects, std::move(endpoints));
    if (!ready) co_return std::move(ready).error();

    cqg_log.info("CQG worker ready; dispatching login request", {{"connection_id", record.connection_id}});
    // Fetched anew, as the client checked above was not kept across the wait.
    auto client = bus_.ensure_client();
    if (!client) co_return std::move(client).error();
    // Every environment other than production logs in as demo.
    const bool production = record.environment == domain::general_dm::AppEnvironment::production;
    const ostrel::AuthLoginRequest login{credentials.username, credentials.password,
                                         ostrel::AuthLoginMeta{production ? "production" : "demo"}};
    const auto subject = subjects->auth_login();
    // The task is not awaited here but handed to unless_worker_stops along with the worker's key.
    // Client, subject and login are locals of this coroutine, so they outlive the request.
    auto request = vozira_shared::nats::request_ack<ostrel::LoginSuccess>(*client, subject, login, "AU0106", "AU0108");
    auto success = co_await unless_worker_stops(workers_, key, std::move(request));
    if (!success) co_return std::move(success).error();

    const auto rtt = success->ws_rtt_ms ? std::to_string(*success->ws_rtt_ms) : std::string("none");
    cqg_log.info("CQG driver login ack received", {{"connection_id", record.connection_id}, {"ws_rtt_ms", rtt}});
    cqg_log.info("CQG driver received login success ack", {{"connection_id", record.connection_id}});
    // A login without user details still succeeds, with an empty account list, and a missing round
    // trip stays unset.
    co_return BrokerConnectionRuntime{
        .rtt_ms = success->ws_rtt_ms,
        .connection_id = record.connection_id,
        .accounts = success->user_details ? std::move(success->user_details->trader_accs) : std::vector<std::string>{},
        .adapter_kind = OstrelKind::cqg};
}

// Sends no logout. The call returns once the worker is reaped, and succeeds as well when there was
// none.
Task<std::monostate> CqgAdapterDriver::disconnect(const BrokerConnectionRuntime& runtime) {
    stop_worker(runtime.connection_id);
    co_return std::monostate{};
}

void CqgAdapterDriver::stop_worker(const std::string& connection_id) { workers_.stop_ostrel_vj(adapter, connection_id); }

Task<std::vector<Product>> CqgAdapterDriver::load_products(const BrokerConnectionRuntime& runtime) {
    // The request takes the list by reference. Awaiting it here keeps this local alive until the
    // reply; returning the task directly would leave the reference dangling.
    const std::vector<std::string> everything;
    co_return co_await request_cqg_product_list(runtime, everything);
}

Task<std::vector<Product>> CqgAdapterDriver::load_products_scoped(const BrokerConnectionRuntime& runtime,
                                                                  const std::vector<std::string>& scope) {
    // Not a coroutine, so nothing is copied: the caller must keep `runtime` and `scope` alive
    // until the task is done.
    return request_cqg_product_list(runtime, scope);
}

Task<std::vector<Product>> CqgAdapterDriver::request_cqg_product_list(const BrokerConnectionRuntime& runtime,
                                                                      const std::vector<std::string>& scope) {
    return request_metadata<std::vector<Product>>(bus_, runtime.connection_id, &BrokerSubjects::product_list,
                                                  "product_list", scope, ErrorCode::unchecked("MD2110"),
                                                  ErrorCode::unchecked("MD2113"));
}

Task<ContractsByProduct> CqgAdapterDriver::load_contracts(const BrokerConnectionRuntime& runtime,
                                                          const std::vector<std::string>& product_keys) {
    // Empty product_keys ask for the contracts of everything, not for none, so a caller with
    // nothing selected must not call this. The arguments must outlive the task here too.
    return request_metadata<ContractsByProduct>(bus_, runtime.connection_id, &BrokerSubjects::contract_list,
                                                "contract_list", product_keys, ErrorCode::unchecked("MD2114"),
                                                ErrorCode::unchecked("MD2116"));
}

}  // namespace vozira_kelvo::services::broker_services
