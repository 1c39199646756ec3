/*
 * Turns subscription requests for prices and depth into back-end commands. A request body is first
 * read and checked, then applied to the registry of its stream, which reports the symbols to start
 * and stop; those become commands handed to the caller's sink. After a reconnect, resubscribe
 * builds the subscribe command again from what the registry holds. The two streams share this path
 * and differ in event names, texts and registry.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/market_data.hpp"

#include "shared/nats/envelope/envelope.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"

namespace ostrel::adapters::zelk {

namespace {

constexpr vozira_shared::utils::Logger md_log{"ostrel::adapters::zelk::ws_event_handler::market_data"};

// The symbols are written as a JSON array, so their escaping is left to the codec: symbols A and B
// give {"contract_id":["A","B"]}.
std::string contract_ids_data(const std::vector<std::string>& symbols) {
    std::string data = R"({"contract_id":)";
    data += vozira_shared::json::write_text(symbols);
    data += '}';
    return data;
}

// The request id is made here, so building the same command twice gives two different frames.
std::string md_command(std::string_view event, const std::vector<std::string>& symbols) {
    return ws_command_text(ZelkCommand{event, contract_ids_data(symbols)}, vozira_shared::nats::new_request_id());
}

struct StreamTexts {
    std::string_view invalid_log, invalid_message, invalid_context;
    std::string_view no_service_log, no_service_message, no_service_context;
    std::string_view subscribe_log, unsubscribe_log;
};

// The tables are static, so the returned reference and the views copied from it into a refusal
// stay valid after the call.
const StreamTexts& texts(MarketDataStream stream) {
    static constexpr StreamTexts price{
        "received invalid market data subscription payload",
        "invalid market data subscription payload",
        "failed to send error response for invalid MD subscription payload",
        "received market data subscription payload without service",
        "missing service for market data subscription payload",
        "failed to send error response for missing service in MD subscription payload",
        "ZELK MD: WS subscribe payload",
        "ZELK MD: WS unsubscribe payload",
    };
    static constexpr StreamTexts depth{
        "received invalid DOM market data subscription payload",
        "invalid DOM market data subscription payload",
        "failed to send error response for invalid DOM MD subscription payload",
        "received DOM market data subscription payload without service",
        "missing service for DOM market data subscription payload",
        "failed to send error response for missing service in DOM MD subscription payload",
        "ZELK MD DOM: WS subscribe payload",
        "ZELK MD DOM: WS unsubscribe payload",
    };
    return stream == MarketDataStream::price ? price : depth;
}

// One code serves both as the acknowledgement's error code and as the code reported if that
// acknowledgement cannot be sent. The message goes into the reply, the log text and value only
// into the log.
RequestRefusal refusal(std::string_view message, std::string_view log, std::string_view log_field,
                       std::string log_value, std::string_view context) {
    constexpr std::string_view code = "MD1001";
    auto error = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(code)).with_msg(std::string(message));
    return RequestRefusal{std::move(error), log, log_field, std::move(log_value), code, context};
}

}  // namespace

std::string build_md_price_subscribe(const std::vector<std::string>& symbols) {
    return md_command("user:md_price:subscribe", symbols);
}
std::string build_md_price_unsubscribe(const std::vector<std::string>& symbols) {
    return md_command("user:md_price:unsubscribe", symbols);
}
std::string build_md_dom_price_subscribe(const std::vector<std::string>& symbols) {
    return md_command("user:md_price:subscribe:dom", symbols);
}
std::string build_md_dom_price_unsubscribe(const std::vector<std::string>& symbols) {
    return md_command("user:md_price:unsubscribe:dom", symbols);
}

// Two refusals are possible: a body that does not parse is logged with the parser's text, and one
// that parses but has an empty service is logged with its source_id, since there is no parse error
// to show.
Result<MarketDataSubAction, RequestRefusal> read_market_data_request(std::string_view body, MarketDataStream stream) {
    const StreamTexts& t = texts(stream);
    auto action = vozira_shared::json::read_text<MarketDataSubAction>(body);
    if (!action) return refusal(t.invalid_message, t.invalid_log, "error", action.error().full_text(), t.invalid_context);
    if (action->service.empty())
        return refusal(t.no_service_message, t.no_service_log, "source_id", action->source_id, t.no_service_context);
    return std::move(action).value();
}

void apply_market_data_request(const MarketDataSubAction& action, MarketDataStream stream, const CommandSink& send) {
    bool price = stream == MarketDataStream::price;
    const StreamTexts& t = texts(stream);
    // Logs before sending because the command is moved into the sink. The logged payload is
    // capped, as a long symbol list would otherwise fill the log; the sent command is whole.
    auto queue_logged = [&](std::string_view log, std::string command) {
        md_log.info(log, {{"payload", vozira_shared::utils::capped_for_log(command)}});
        send(std::move(command));
    };
    // The registry calls this with the changes. Empty lists are skipped, so a request that changes
    // no symbol's first or last holder sends nothing.
    auto queue = [&](const state::SubscriptionChanges& changes) {
        if (!changes.subscribe.empty())
            queue_logged(t.subscribe_log, price ? build_md_price_subscribe(changes.subscribe)
                                                : build_md_dom_price_subscribe(changes.subscribe));
        if (!changes.unsubscribe.empty())
            queue_logged(t.unsubscribe_log, price ? build_md_price_unsubscribe(changes.unsubscribe)
                                                  : build_md_dom_price_unsubscribe(changes.unsubscribe));
    };
    if (price) state::handle_market_data_action(action, queue);
    else state::handle_market_data_dom_action(action, queue);
}

// Unlike apply_market_data_request, this changes no holders and logs no payload; it only passes on
// the symbols the registry supplies.
void resubscribe(MarketDataStream stream, const CommandSink& send) {
    if (stream == MarketDataStream::price)
        state::resubscribe_market_data([&](const auto& symbols) { send(build_md_price_subscribe(symbols)); });
    else
        state::resubscribe_market_data_dom([&](const auto& symbols) { send(build_md_dom_price_subscribe(symbols)); });
}

}  // namespace ostrel::adapters::zelk
