/*
 * Caches order statuses and, once a contract that was unknown gets resolved, sends its statuses
 * through order processing again. Each message first has its statuses cached and its metadata
 * reports ingested; what the reports resolved is republished at once, and a recovery pass then
 * runs over the message's statuses. That pass works in two ways: it writes metadata requests whose
 * answers arrive in later messages, and it resolves symbols itself within the same call. Both ways
 * meet in the session's contract cache and republish from the cached statuses, so the caching must
 * come before either.
 */
#include "workers/ostrel/adapters/cqg/session/order_contract_path.hpp"

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/session/symbol_resolution.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/trade_fills.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger path_log{"ostrel::adapters::cqg::session::order_contract_path"};

std::string id_list(const std::vector<std::uint32_t>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "]";
}

// A request record is of use only while its contract is unknown; once the id is in the cache, its
// attempts and last request time can go.
void forget_resolved_requests(OrderContractPathState& path, const ResolvedContractCache& contracts) {
    std::erase_if(path.contract_metadata_requests,
                  [&](const auto& entry) { return contracts.resolved_by_contract_id.contains(entry.first); });
}

boost::asio::awaitable<Result<std::monostate, ApiError>> request_missing_contract_metadata_for_statuses(
    const StatusList& statuses, const RecoveryContext& context) {
    // One clock reading serves both the choice of ids and the time stamped on them below.
    const auto now = context.session.trade.unix_time_millis();
    auto ids = collect_missing_contract_metadata_ids_for_request(statuses, context.session.contracts,
                                                                 context.path.contract_metadata_requests, now);
    // Having nothing to ask is a success: no frame is written and no attempt is counted.
    if (ids.empty()) co_return std::monostate{};
    auto bytes = vozira_shared::error::api(encode_client_msg(build_contract_metadata_request(ids)), "MD2104");
    if (!bytes) co_return std::move(bytes).error();
    if (auto ec = co_await context.session.connection.write(*bytes))
        co_return vozira_shared::error::into_api_error("WS0002", ec.message());
    // Attempts are counted only after the write, so a frame that could not be encoded or written
    // leaves the records as they were. The count stops at 255, while the request time is still
    // renewed.
    for (auto id : ids) {
        auto& state = context.path.contract_metadata_requests[id];
        if (state.attempts < 255) ++state.attempts;
        state.last_request_ms = now;
    }
    path_log.info("CQG missing contract metadata requests sent",
                  {{"broker_instance", context.session.trade.broker_instance},
                   {"username", context.session.username},
                   {"missing_contract_count", std::to_string(ids.size())},
                   {"contract_ids", id_list(ids)}});
    co_return std::monostate{};
}

// Counts mentions, not distinct contracts: two statuses of one unknown contract give 2. The figure
// serves the logs and the tests for zero.
std::size_t count_unresolved(const StatusList& statuses, const ResolvedContractCache& contracts) {
    std::size_t count = 0;
    for (const auto* status : statuses)
        for (auto id : contract_ids_from_status(*status))
            if (!contracts.resolved_by_contract_id.contains(id)) ++count;
    return count;
}

}  // namespace

boost::asio::awaitable<Result<std::monostate, ApiError>> resolve_missing_order_contracts_from_statuses(
    const StatusList& statuses, const RecoveryContext& context) {
    const auto& broker_instance = context.session.trade.broker_instance;
    const auto unresolved = count_unresolved(statuses, context.session.contracts);
    if (unresolved > 0)
        path_log.info("CQG contract recovery pass started", {{"broker_instance", broker_instance},
                                                             {"username", context.session.username},
                                                             {"statuses", std::to_string(statuses.size())},
                                                             {"unresolved_contracts", std::to_string(unresolved)}});
    // This only writes the request; the reports come in a later message and are taken up by
    // update_order_contracts_for_message. A failure here ends the pass before any symbol is
    // resolved.
    auto requested = co_await request_missing_contract_metadata_for_statuses(statuses, context);
    if (!requested) co_return requested;
    auto& path = context.path;
    // Only an unresolved contract can give a symbol to resolve.
    auto symbols = unresolved > 0 ? collect_missing_resolution_symbols(statuses, context.session.contracts, context.route_keys(),
                                                                       path.requested_contract_ids)
                                  : ResolutionSymbols{};
    // Having no symbol yet is not an error: the contract waits for its metadata report or for a
    // later message with statuses, which starts another pass.
    if (symbols.symbols.empty()) {
        if (unresolved > 0)
            path_log.info("CQG contract recovery deferred: no canonical symbols ready",
                          {{"broker_instance", broker_instance},
                           {"username", context.session.username},
                           {"unresolved_contracts", std::to_string(unresolved)}});
        co_return std::monostate{};
    }
    auto batch = co_await resolve_contracts_batch(context.session, symbols.symbols, context.resolution_wait);
    if (!batch) {
        // The ids this pass asked for are released, so that they do not stay marked as requested
        // after the failure.
        for (auto id : symbols.asked) path.requested_contract_ids.erase(id);
        co_return std::move(batch).error();
    }
    ContractIds resolved;
    for (auto& contract : *batch) {
        resolved.insert(contract.cqg_contract_id);
        // Copied out first: the call below also moves the contract away, and the order in which a
        // call's arguments are evaluated is not fixed.
        auto symbol = contract.canonical_symbol;
        remember_resolved_contract(context.session.contracts, symbol, std::move(contract));
    }
    // Tests the whole cache and not just this batch, so ids that became known in another way, such
    // as through a metadata report, are dropped too.
    std::erase_if(path.requested_contract_ids,
                  [&](auto id) { return context.session.contracts.resolved_by_contract_id.contains(id); });
    clear_unresolved_requested_contract_ids(path.requested_contract_ids, symbols.asked, resolved);
    forget_resolved_requests(path, context.session.contracts);
    // Comes after the cache is filled, because the republishing leaves out ids it does not find
    // there.
    republish_cached_orders_for_resolved_contracts(resolved, path, context.session.trade);
    path_log.info("CQG contract recovery republished cached orders and fills for resolved contracts",
                  {{"broker_instance", broker_instance},
                   {"username", context.session.username},
                   {"resolved_contracts", std::to_string(resolved.size())}});
    co_return std::monostate{};
}

void republish_cached_orders_for_resolved_contracts(const ContractIds& resolved_ids,
                                                    const OrderContractPathState& path,
                                                    const TradeEventContext& context) {
    if (resolved_ids.empty()) return;
    // Holds pointers into the path's cached statuses, so that cache must not change until the
    // republishing below is done.
    StatusList statuses;
    // Being listed as resolved is not enough, the id must be in the contract cache too: given ids
    // 7 and 9 with only 7 cached, the statuses of 9 are left out.
    for (const auto& [key, status] : path.cached_order_statuses)
        if (status.has_order() && resolved_ids.contains(status.order().contract_id()) &&
            context.contracts.resolved_by_contract_id.contains(status.order().contract_id()))
            statuses.push_back(&status);
    if (statuses.empty()) return;
    path_log.info("CQG order-contract recovery republish batch",
                  {{"broker_instance", context.broker_instance},
                   {"resolved_contracts", std::to_string(resolved_ids.size())},
                   {"republished_statuses", std::to_string(statuses.size())}});
    process_order_updates(statuses, context);
    const auto fills = republish_cached_fills_for_resolved_contracts(resolved_ids, context);
    if (fills > 0)
        path_log.info("CQG fill-contract recovery republish batch",
                      {{"broker_instance", context.broker_instance},
                       {"resolved_contracts", std::to_string(resolved_ids.size())},
                       {"republished_fills", std::to_string(fills)}});
}

// The message and the context are held by reference across the waits, so the caller must keep both
// alive until the coroutine has finished.
boost::asio::awaitable<void> update_order_contracts_for_message(const ServerMsg& message,
                                                                const RecoveryContext& context) {
    const auto& broker_instance = context.session.trade.broker_instance;
    // Gathered for the log and as the sign that there is something to ingest; the ingestion goes
    // through the reports again itself.
    std::vector<std::uint32_t> reported;
    for (const auto& report : message.information_reports())
        if (report.has_contract_metadata_report() && report.contract_metadata_report().has_contract_metadata())
            reported.push_back(report.contract_metadata_report().contract_metadata().contract_id());
    if (!reported.empty())
        path_log.info("CQG contract metadata information reports received",
                      {{"broker_instance", broker_instance},
                       {"username", context.session.username},
                       {"contract_metadata_reports", std::to_string(reported.size())},
                       {"contract_ids", id_list(reported)}});
    // Done before the reports are ingested, so that a message carrying both an order status and
    // its contract's metadata can have that status republished straight away.
    cache_order_statuses_by_contract_id(context.path.cached_order_statuses, message.order_statuses());
    if (!reported.empty()) {
        auto recorded = ingest_contract_metadata_reports(message.information_reports(), context.session.contracts,
                                                         context.route_keys());
        if (!recorded.empty()) {
            forget_resolved_requests(context.path, context.session.contracts);
            republish_cached_orders_for_resolved_contracts(recorded, context.path, context.session.trade);
        }
    }
    // Reports alone need no recovery pass: what they resolved has been republished above.
    if (message.order_statuses_size() == 0) co_return;
    auto pass = co_await resolve_missing_order_contracts_from_statuses(status_list(message.order_statuses()), context);
    // The error ends here: it is logged and the coroutine returns normally, with the statuses
    // still cached for a later try.
    if (!pass)
        path_log.warn("CQG order contract on-demand resolution failed",
                      {{"broker_instance", broker_instance},
                       {"username", context.session.username},
                       {"error_code", pass.error().error_code},
                       {"error_msg", pass.error().error_msg}});
}

}  // namespace ostrel::adapters::cqg
