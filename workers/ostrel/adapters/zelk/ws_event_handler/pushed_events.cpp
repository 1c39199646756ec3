/*
 * Turns one message pushed over the Zelk session into the JSON text of a NATS event. Each payload
 * function decodes the message into its Zelk record, returns the decoding error if that fails,
 * maps the record and writes the result as text. Records that carry latency marks get them as the
 * last step before writing, since the marks are part of the text. The only state kept from one
 * message to the next is the count of depth snapshots, which limits their logging.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/domain/market_data_dom_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/market_data_price_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/trade_fill_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/trade_order_dm.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace wire = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::json::write_text;

// Shared by price and depth messages, so the code alone does not tell which of the two failed to
// decode.
constexpr ErrorCode market_data_code = "ZELK0002";
constexpr ErrorCode order_code = ErrorCode::unchecked("ZELK1102");
constexpr ErrorCode fill_code = ErrorCode::unchecked("ZELK1002");
constexpr ErrorCode position_code = ErrorCode::unchecked("ZELK1202");

const vozira_shared::utils::Logger logger("ostrel::adapters::zelk::ws_event_handler");

// The worker's marks: when the message came, unless an earlier hop set it, and when it
// leaves for NATS, read afresh.
void stamp(wire::PipelineTimestamps& latency, MillisClock now) {
    // Without an earlier receipt mark the clock is read twice, once for each mark; a fixed clock
    // makes the two equal.
    if (!latency.zelk_received_ms) latency.zelk_received_ms = now();
    latency.sent_to_nats_ms = now();
}

// Needs a record with `latency` at its top level and changes it, hence the non-const reference.
template <class Record>
std::string stamped_text(Record& record, MillisClock now) {
    stamp(record.latency, now);
    return write_text(record);
}

// The message's "type", or empty text when it has none.
std::string message_type(const ZelkDocument& message) {
    // A "type" that is missing or does not read as a string ends as empty text rather than an
    // error, so the caller's comparison simply fails.
    auto type = message.object_member_text(message.text(), "type");
    if (!type) return {};
    auto text = message.read_text_of<std::string>(*type);
    return text ? std::move(text).value() : std::string();
}

// An absent id is logged as "null", which keeps it apart from a real id of 0.
std::string id_text(std::optional<std::uint64_t> id) { return id ? std::to_string(*id) : "null"; }

void log_early_snapshot(const ZelkMarketDataDomPrice& z) {
    // One count for the whole process, since the static outlives sessions; it is atomic, so
    // concurrent calls get different numbers.
    static EarlySnapshots early;
    // Taken before the level check, so snapshots count even while information lines are off. The
    // tenth call gets 10 and is logged; the eleventh finds 10 already counted and gets nothing.
    auto index = early.next();
    if (!index || !logger.enabled(vozira_shared::utils::LogLevel::info)) return;
    std::string index_text = std::to_string(*index), last = id_text(z.last_incremental_price_id),
                current = id_text(z.incremental_price_id);
    logger.info("ZELK DOM: early snapshot received", {{"snapshot_index", index_text},
                                                      {"contract_id", z.contract_id},
                                                      {"last_incremental_price_id", last},
                                                      {"incremental_price_id", current}});
}

void log_strategy_update(const ZelkStrategyTradeOrder& z) {
    // Checked first so that the numbers are not turned into text for a line that would be dropped.
    if (!logger.enabled(vozira_shared::utils::LogLevel::info)) return;
    std::string status = std::to_string(z.order_status), lots = std::to_string(z.lots),
                filled = std::to_string(z.amount_filled);
    logger.info("ZELK strategy order update received",
                {{"order_id", z.order_id}, {"client_order_id", z.client_order_id.text}, {"order_status", status},
                 {"lots", lots}, {"amount_filled", filled}, {"average_price", z.average_price},
                 {"last_updated_time", z.last_updated_time}, {"submit_time", z.submit_time}, {"st_group", z.st_group}});
}

}  // namespace

Result<std::string, ApiError> price_event_payload(const ZelkDocument& message, MillisClock now) {
    auto decoded = handle_zelk_response_typed<ZelkMarketDataPrice>(message, market_data_code);
    if (!decoded) return std::move(decoded).error();
    // Needs the message as well as the decoded record, because the decimal places are those of the
    // prices as written in the raw text.
    std::optional<std::uint8_t> decimals = price_decimals_from_raw(message, *decoded);
    // This mapping can fail even after a good decode, unlike those of the other payloads here, so
    // its error is returned too.
    auto price = into_market_data_price(*decoded);
    if (!price) return std::move(price).error();
    wire::MarketDataPriceEnvelope envelope{std::move(price).value(), decimals};
    // The marks belong to the price inside the envelope, not to the envelope, so stamped_text does
    // not fit here.
    stamp(envelope.price.latency, now);
    return write_text(envelope);
}

Result<std::string, ApiError> depth_event_payload(const ZelkDocument& message, MillisClock now) {
    auto decoded = handle_zelk_response_typed<ZelkMarketDataDomPrice>(message, market_data_code);
    if (!decoded) return std::move(decoded).error();
    log_early_snapshot(*decoded);
    auto depth = to_market_data_dom_price(*decoded);
    return stamped_text(depth, now);
}

Result<std::string, ApiError> order_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                  MillisClock now, const OrderObserver& seen) {
    wire::Order order;
    // Only this exact type takes the strategy path; a message without a readable type is decoded
    // as an outright order.
    if (message_type(message) == "pbStrategyOrderInfo") {
        auto decoded = handle_zelk_response_typed<ZelkStrategyTradeOrder>(message, order_code);
        if (!decoded) return std::move(decoded).error();
        log_strategy_update(*decoded);
        order = to_order(codes, *decoded);
    } else {
        auto decoded = handle_zelk_response_typed<ZelkTradeOrder>(message, order_code);
        if (!decoded) return std::move(decoded).error();
        order = to_order(codes, *decoded);
    }
    // The observer may be empty, as it is by default, and calling an empty std::function throws.
    // It runs before the stamp, so the time it takes falls before the sent mark.
    if (seen) seen(order);
    return stamped_text(order, now);
}

Result<std::string, ApiError> fill_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes,
                                                 MillisClock now) {
    auto decoded = handle_zelk_response_typed<ZelkTradeFill>(message, fill_code);
    if (!decoded) return std::move(decoded).error();
    auto fill = to_trade_fill(codes, *decoded);
    return stamped_text(fill, now);
}

Result<std::string, ApiError> position_event_payload(const ZelkDocument& message, const ZelkEnumCodes& codes) {
    auto decoded = handle_zelk_response_typed<ZelkTraderAccountPositionsPacket>(message, position_code);
    if (!decoded) return std::move(decoded).error();
    // Written directly, without stamped_text, which is why this payload takes no clock.
    return write_text(to_positions_packet(codes, *decoded));
}

}  // namespace ostrel::adapters::zelk
