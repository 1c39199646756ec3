/*
 * Turns the trades inside order statuses into fills: map the trade, copy contract fields from the
 * cached order, register the event id, then cache and publish. The routes in the context hold the
 * state that lasts between messages: the latest orders, the registered event ids and the cached
 * fills. A publish may fail later and on another thread, so its failure comes back through a
 * shared list of event ids that is emptied at the start of the next update. Once contracts are
 * resolved, the cached fills are the source for publishing them again under new keys.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/trade_fills.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/domain/trade_fills.hpp"

namespace ostrel::adapters::cqg {

namespace {

constexpr vozira_shared::utils::Logger fills_log{"ostrel::adapters::cqg::ws_event_handler::trade_fills"};

std::string text_or_none(const std::optional<std::string>& text) { return text.value_or("none"); }

// The nanos are widened so that both branches of the conditional have one type.
std::string timestamp_field(const cqg_ws_envelope::Timestamp& timestamp, bool seconds) {
    return std::to_string(seconds ? timestamp.seconds() : static_cast<std::int64_t>(timestamp.nanos()));
}

// The fill takes its order's contract fields, when the order is known.
void hydrate_contract_fields(TradeFill& fill, const std::optional<std::string>& stable,
                             const cqg_ws_envelope::OrderStatus& status, const TradeEventContext& context) {
    const auto fill_id = text_or_none(fill.fill_id);
    // Without the stable id there is no key to look the order up by. The fill is not dropped: it
    // goes on with the contract fields the mapping gave it.
    if (!stable) {
        fills_log.warn("CQG trade-fill missing stable_client_order_id for contract-path hydration",
                       {{"broker_instance", context.broker_instance},
                        {"fill_id", fill_id},
                        {"chain_order_id", status.chain_order_id()},
                        {"order_id", status.order_id()}});
        return;
    }
    const auto* order = context.routes.latest_order(*stable);
    if (!order) {
        fills_log.warn("CQG trade-fill could not find cached order snapshot for contract-path hydration",
                       {{"broker_instance", context.broker_instance},
                        {"stable_client_order_id", *stable},
                        {"fill_id", fill_id},
                        {"chain_order_id", status.chain_order_id()},
                        {"order_id", status.order_id()}});
        return;
    }
    fills_log.debug("CQG trade-fill hydrated contract fields from cached order snapshot",
                    {{"broker_instance", context.broker_instance},
                     {"stable_client_order_id", *stable},
                     {"fill_id", fill_id},
                     {"copied_contract_id", order->contract_id},
                     {"copied_exchange_name", text_or_none(order->exchange_name)},
                     {"copied_contract_name", text_or_none(order->contract_name)},
                     {"copied_contract_date", text_or_none(order->contract_date)}});
    // These overwrite whatever the mapping set, even with an empty optional when the order lacks
    // the value. The order's contract name becomes the fill's product name.
    fill.contract_id = order->contract_id;
    fill.exchange_name = order->exchange_name;
    fill.product_name = order->contract_name;
    fill.contract_date = order->contract_date;
    fill.broker_contract_symbol = order->broker_contract_symbol;
}

// Handles one trade, and the order of steps matters: the contract fields are filled in before the
// fill is cached, and the event id is registered before anything goes out. A trade that does not
// map to a fill leaves no trace in the routes.
void process_trade(const cqg_ws_envelope::OrderStatus& status, const cqg_ws_envelope::TransactionStatus& transaction,
                   const cqg_ws_envelope::Trade& trade, const std::optional<std::string>& stable,
                   const TradeEventContext& context) {
    const auto account = std::to_string(status.account_id());
    fills_log.trace("CQG trade-fill candidate received",
                    {{"broker_instance", context.broker_instance},
                     {"account_id", account},
                     {"chain_order_id", status.chain_order_id()},
                     {"order_id", status.order_id()},
                     {"exec_order_id", status.exec_order_id()},
                     {"trans_id", std::to_string(transaction.trans_id())},
                     {"trans_status", std::to_string(transaction.status())},
                     {"trade_id", trade.trade_id()},
                     {"trade_match_id", trade.trade_match_id()},
                     {"leg_execution_id", trade.leg_execution_id()},
                     {"trade_contract_id", std::to_string(trade.contract_id())},
                     {"specific_contract_id", std::to_string(trade.specific_contract_id())},
                     {"price_correct", std::to_string(trade.price_correct())},
                     {"qty", std::to_string(decimal_value(trade.qty()))}});
    auto fill = map_transaction_trade_to_fill(status, transaction, trade, context.base_time, stable, context.contracts,
                                              context.accounts);
    if (!fill) return;
    hydrate_contract_fields(*fill, stable, status, context);
    // A missing trade date is only logged, with the raw dates and timestamps it could have come
    // from; the fill still goes out. From here on `fill_id` is read without a check, so the
    // mapping must have set it.
    if (!fill->trade_date)
        fills_log.warn("CQG trade-fill mapped without trade_date",
                       {{"broker_instance", context.broker_instance},
                        {"account_id", account},
                        {"chain_order_id", status.chain_order_id()},
                        {"fill_id", *fill->fill_id},
                        {"trade_date", std::to_string(trade.trade_date())},
                        {"statement_date", std::to_string(trade.statement_date())},
                        {"trade_utc_seconds", timestamp_field(trade.trade_utc_timestamp(), true)},
                        {"trade_utc_nanos", timestamp_field(trade.trade_utc_timestamp(), false)},
                        {"trans_utc_seconds", timestamp_field(transaction.trans_utc_timestamp(), true)},
                        {"trans_utc_nanos", timestamp_field(transaction.trans_utc_timestamp(), false)},
                        {"base_time_ms", context.base_time ? std::to_string(*context.base_time) : "none"}});
    // The account is part of the id, so the same fill id under two accounts is looked up with both
    // values.
    const auto event_id = fill_event_id(status.account_id(), *fill->fill_id);
    const std::initializer_list<vozira_shared::utils::LogField> ids{
        {"broker_instance", context.broker_instance}, {"account_id", account},
        {"chain_order_id", status.chain_order_id()},  {"order_id", status.order_id()},
        {"fill_event_id", event_id},                   {"fill_id", *fill->fill_id}};
    // Registering both tests and marks the id, so a repeat of the trade stops here, before it is
    // cached or published again.
    if (!context.routes.register_fill_event(event_id)) {
        fills_log.debug("CQG trade-fill candidate skipped by dedupe", ids);
        return;
    }
    // Stamped before caching and publishing, so the cached fill and the published one carry the
    // same time.
    fill->latency.sent_to_nats_ms = static_cast<std::uint64_t>(context.unix_time_millis());
    context.routes.cache_fill_event(event_id, trade_contract_id(status, trade), *fill);
    fills_log.debug("CQG trade-fill published", ids);
    publish_fill(context.publishing, event_id, *fill);
}

}  // namespace

// Without a publisher or a fill topic nothing is sent and no failure is noted, so the event id
// stays registered. The callback may run after this call has returned, on the thread that wrote
// the event; it therefore owns its copy of the id and only adds it to the failed list, leaving the
// routes to the next update.
void publish_fill(const TradePublishing& publishing, const std::string& fill_event_id, const TradeFill& fill) {
    if (!publishing.events || !publishing.fills) return;
    publishing.events->publish(publishing.fills, vozira_shared::json::write_text(fill),
                               [failed = publishing.failed_fills, fill_event_id] { failed->add(fill_event_id); });
}

void process_trade_fill_updates(const StatusList& statuses, const TradeEventContext& context) {
    // Done before the statuses are read, so that a repeat of a failed fill in this very list can
    // register again and be published.
    for (const auto& id : context.publishing.failed_fills->take()) context.routes.forget_fill_event(id);
    for (const auto* entry : statuses) {
        const auto& status = *entry;
        // Looked up once per order status, since the trades under it belong to the same order.
        auto stable = context.routes.stable_client_order_id_for_status(status);
        for (const auto& transaction : status.transaction_statuses()) {
            if (!is_fill_transaction(transaction.status())) continue;
            for (const auto& trade : transaction.trades()) process_trade(status, transaction, trade, stable, context);
        }
    }
}

// Works in two passes: the changed fills are gathered first, because replacing entries while
// walking the cache could disturb the walk. If three fills are cached for contracts 7, 7 and 9,
// only 7 was resolved, and one of its fills already has the canonical symbol, then one fill is
// published and 1 is returned.
std::size_t republish_cached_fills_for_resolved_contracts(const std::unordered_set<std::uint32_t>& resolved_ids,
                                                          const TradeEventContext& context) {
    std::vector<std::pair<std::string, TradeFill>> changed;
    for (const auto& [event_id, cached] : context.routes.cached_fill_events()) {
        if (!resolved_ids.contains(cached.contract_id)) continue;
        const auto* contract = find_resolved_contract(context.contracts, cached.contract_id);
        // A fill already under the canonical symbol is left out, so calling this again for the
        // same contracts does not send it twice.
        if (!contract || cached.fill.contract_id == contract->canonical_symbol) continue;
        // The change is made on a copy; the cached form stays as it was until it is replaced
        // below.
        auto fill = cached.fill;
        set_fill_contract(fill, contract->canonical_symbol);
        fill.broker_contract_symbol = contract->cqg_symbol;
        fill.latency.sent_to_nats_ms = static_cast<std::uint64_t>(context.unix_time_millis());
        changed.emplace_back(event_id, std::move(fill));
    }
    for (auto& [event_id, fill] : changed) {
        // The event id is already registered, so this publishes directly instead of going through
        // the dedupe in process_trade. The fill is written to text first and moved into the cache
        // afterwards. If this publish fails, its id joins the failed list like that of a first
        // publish.
        publish_fill(context.publishing, event_id, fill);
        context.routes.replace_cached_fill_event(event_id, std::move(fill));
    }
    return changed.size();
}

}  // namespace ostrel::adapters::cqg
