/*
 * Turns the market-data part of a decoded server message into published events, keeping one
 * running snapshot per canonical symbol in the session's MarketDataState. Subscription statuses
 * are handled first, then real-time deltas; both look the contract up by CQG's numeric id, change
 * the shared snapshot in place and publish it whole. A delta may also yield a depth tick, which
 * follows its price event and draws on the counters kept in the same state. The topics are built
 * once by market_data_state, and a null topic silences its events while the snapshots are still
 * kept up.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/market_data.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace pb = cqg_ws_envelope;
constexpr vozira_shared::utils::Logger md_log{"ostrel::adapters::cqg::ws_event_handler::market_data"};

// Serialised into a buffer sized for a typical price, so that most need no second allocation.
constexpr std::size_t event_buffer_size = 128;

// Returns on a null topic before any JSON is written, so a session without a subject pays nothing
// for serialisation. The reserved size is a starting capacity and not a limit: a longer record
// makes the string grow.
template <class Record>
void publish(const ServerMsgContext& context, const Topic& topic, const Record& record) {
    if (!topic) return;
    std::string body;
    body.reserve(event_buffer_size);
    vozira_shared::json::append_text(body, record);
    context.events.publish(topic, std::move(body));
}

// try_emplace leaves an existing entry untouched, so the contract id is written once, on creation,
// and later calls return the accumulated values. The key is the canonical symbol, so two CQG
// contract ids that resolve to the same symbol share one snapshot. The reference stays valid while
// other symbols are added, because unordered_map does not move its elements.
MarketDataPrice& snapshot_of(MarketDataState& state, const ResolvedContract& contract) {
    auto [at, created] = state.snapshots.try_emplace(contract.canonical_symbol);
    if (created) at->second.contract_id = contract.canonical_symbol;
    return at->second;
}

// The snapshot as published: stamped with the time it is handed to NATS, which the
// snapshot itself does not keep.
void publish_snapshot(const ServerMsgContext& context, const Topic& topic, MarketDataPrice& snapshot,
                      std::uint64_t now) {
    // The stamp has to be set before publish serialises the record and cleared afterwards, or the
    // stored snapshot would carry an old send time into its next merge.
    snapshot.latency.sent_to_nats_ms = now;
    publish(context, topic, snapshot);
    snapshot.latency.sent_to_nats_ms.reset();
}

// A negative clock reading becomes 0, since a direct cast to unsigned would wrap it: -1 would turn
// into 18446744073709551615.
std::uint64_t clock_millis(const ServerMsgContext& context) {
    const auto now = context.unix_time_millis();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

void log_market_data_statuses(const std::string& broker_instance,
                              const google::protobuf::RepeatedPtrField<pb::MarketDataSubscriptionStatus>& statuses) {
    for (const auto& status : statuses) {
        // Codes below 100 are not logged, though process_market_data_statuses acts on every
        // nonzero code. Code 5, for example, clears the instrument status silently, while code 100
        // clears it and also writes this warning.
        if (status.status_code() < 100) continue;
        md_log.warn("CQG market-data subscription failed",
                    {{"broker_instance", broker_instance},
                     {"cqg_contract_id", std::to_string(status.contract_id())},
                     {"request_id", status.has_request_id() ? std::to_string(status.request_id()) : "none"},
                     {"status_code", std::to_string(status.status_code())},
                     {"detail", status.has_details() && status.details().has_text() ? status.details().text() : "none"}});
    }
}

// A status may be the first thing heard of a contract, in which case it creates the snapshot and
// publishes it before any price has been merged. Code 0 leaves the snapshot's values as they are
// and still publishes it.
void process_market_data_statuses(const ServerMsgContext& context, const ServerMsg& message) {
    for (const auto& status : message.market_data_subscription_statuses()) {
        auto known = context.contracts.resolved_by_contract_id.find(status.contract_id());
        if (known == context.contracts.resolved_by_contract_id.end()) continue;
        auto& snapshot = snapshot_of(context.market_data, known->second);
        if (status.status_code() != 0) snapshot.instrument_status.reset();
        publish_snapshot(context, context.market_data.status_topic, snapshot, clock_millis(context));
    }
    // The log walks the whole list again, so a failed subscription is reported even when its
    // contract was unknown and skipped above.
    log_market_data_statuses(context.broker_instance, message.market_data_subscription_statuses());
}

// Keeps one entry per quote, so positions in the text match positions in the delta: a quote timed
// 5 followed by one without a time gives "[5,null]". The opening bracket makes the size 1, hence a
// comma only once something follows it.
std::string times_text(const google::protobuf::RepeatedPtrField<pb::Quote>& quotes) {
    std::string text = "[";
    for (const auto& quote : quotes) {
        if (text.size() > 1) text += ",";
        text += quote.has_quote_utc_time() ? std::to_string(quote.quote_utc_time()) : "null";
    }
    return text + "]";
}

void log_missing_timestamp_after_merge(const std::string& broker_instance, const ResolvedContract& contract,
                                       const pb::RealTimeMarketData& delta, const MarketDataPrice& snapshot) {
    // The test is on the merged snapshot and not on the delta: quotes without a time raise no
    // warning while the snapshot holds a timestamp. A delta with neither quotes nor corrections is
    // not expected to bring one, so it stays quiet too.
    if (snapshot.timestamp || (delta.quotes().empty() && delta.corrections().empty())) return;
    md_log.warn("CQG market-data timestamp missing after merge",
                {{"broker_instance", broker_instance},
                 {"symbol", contract.canonical_symbol},
                 {"cqg_contract_id", std::to_string(contract.cqg_contract_id)},
                 {"is_snapshot", delta.is_snapshot() ? "true" : "false"},
                 {"quote_count", std::to_string(delta.quotes_size())},
                 {"correction_count", std::to_string(delta.corrections_size())},
                 {"quote_times", times_text(delta.quotes())},
                 {"correction_times", times_text(delta.corrections())},
                 {"market_values_count", std::to_string(delta.market_values_size())}});
}

// Each delta is merged and published before the next is read, so three deltas for one contract in
// a message give three price events, each including the merges before it. The price scale and tick
// size come from the resolved contract, which is why an unknown contract id cannot be processed.
void process_market_data_updates(const ServerMsgContext& context, const ServerMsg& message) {
    auto& state = context.market_data;
    for (const auto& delta : message.real_time_market_data()) {
        auto known = context.contracts.resolved_by_contract_id.find(delta.contract_id());
        if (known == context.contracts.resolved_by_contract_id.end()) continue;
        const auto& contract = known->second;
        auto& snapshot = snapshot_of(state, contract);
        merge_real_time_market_data(snapshot, delta, context.base_time, contract.correct_price_scale,
                                    contract.tick_size);
        log_missing_timestamp_after_merge(context.broker_instance, contract, delta, snapshot);
        // Read once per delta so that the price event and the depth tick carry the same time.
        const auto now = clock_millis(context);
        publish_snapshot(context, state.price_topic, snapshot, now);
        if (auto tick = next_dom_tick(contract, delta, state.dom_counters, now)) publish(context, state.dom_topic, *tick);
    }
}

Topic topic_or_null(const std::optional<std::string>& subject, std::string_view failure_message) {
    return subject ? EventPublisher::topic(*subject, failure_message) : nullptr;
}

}  // namespace

// Statuses and prices share the price subject but get separate topics, so that a failed publish is
// logged with the wording of its own kind. Without a price subject both are null, and depth can
// still be published alone.
MarketDataState market_data_state(const std::optional<std::string>& price_subject,
                                  const std::optional<std::string>& dom_subject) {
    MarketDataState state;
    state.status_topic = topic_or_null(price_subject, "CQG market-data status publish failed");
    state.price_topic = topic_or_null(price_subject, "CQG market-data publish failed");
    state.dom_topic = topic_or_null(dom_subject, "CQG DOM publish failed");
    return state;
}

void process_market_data_server_msg(const ServerMsgContext& context, const ServerMsg& message) {
    process_market_data_statuses(context, message);
    process_market_data_updates(context, message);
}

}  // namespace ostrel::adapters::cqg
