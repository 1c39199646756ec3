/*
 * Decides what each received WebSocket frame means and passes it on. A text frame is parsed,
 * tested for the device-data request, has its result checked unless it is a tick record, and is
 * then dispatched by type. Authentication replies also drive the status reports and subscriptions,
 * and set a mark that later decides whether an "error" message counts as a refused login. Failures
 * travel back as return values.
 */
#include "workers/ostrel/adapters/zelk/ws_router.hpp"

#include <atomic>
#include <memory>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/market_data.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"
#include "workers/ostrel/device_data/device_data.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::error::ErrorCode;
using vozira_shared::utils::capped_for_log;
using Routed = Result<std::monostate, ApiError>;

constexpr vozira_shared::utils::Logger router_log{"ostrel::adapters::zelk::ws_router"};

// A member's value when it is a JSON text.
std::optional<std::string> text_member(const ZelkDocument& message, std::string_view key) {
    // The span is the member's raw JSON, so a text starts with its quote. A number, null or object
    // gives no value: "type":7 is later routed as "unknown".
    auto span = message.member_text(key);
    if (!span || !span->starts_with('"')) return std::nullopt;
    json::TextReader r(*span);
    return std::string(r.string());  // well-formed: checked when the frame was parsed
}

// The back-end's own request for device data: named by "event" (or by `type`, the message's
// "type", when there is no "event"), and carrying none of the members of a reply.
bool is_device_data_request(const ZelkDocument& message, const std::optional<std::string>& type) {
    // An "event" that is present but not a text gives no name, and "type" is not consulted then.
    auto name = message.member_text("event") ? text_member(message, "event") : type;
    if (name != "server:request_device_data") return false;
    return !message.member_text("response_code") && !message.member_text("error_code") &&
           !message.member_text("error_message");
}

std::string_view kind_name(ws::WsMessage::Kind kind) {
    switch (kind) {
        case ws::WsMessage::Kind::text: return "text";
        case ws::WsMessage::Kind::binary: return "binary";
        case ws::WsMessage::Kind::ping: return "ping";
        case ws::WsMessage::Kind::pong: return "pong";
        case ws::WsMessage::Kind::close: return "close";
    }
    return "other";
}

void send_to_session(std::string command) { ostrel::state::send_authenticated_ws_command(std::move(command)); }

class Router {
public:
    explicit Router(RouterParts parts) : parts_(std::move(parts)) {}

    Routed route(ws::WsMessage frame) {
        if (frame.kind != ws::WsMessage::Kind::text) {
            router_log.info("ZELK websocket received non-text message",
                            {{"other", std::string(kind_name(frame.kind)) + " frame of " +
                                           std::to_string(frame.data.size()) + " bytes"}});
            return std::monostate{};
        }
        // The frame's data is moved into the document, so `frame` must not be read after this. The
        // result check is left open here and settled below, by check_whole or by the tick
        // handlers.
        auto parsed = ZelkDocument::parse(std::move(frame.data), ResultCheck::with_its_record);
        if (!parsed) return vozira_shared::error::into_api_error("ZELK0003", parsed.error());
        auto& message = *parsed;
        auto type_text = text_member(message, "type");
        bool device_data = is_device_data_request(message, type_text);
        // A view into type_text, which therefore has to live until the dispatch is over.
        std::string_view type = type_text ? std::string_view(*type_text) : "unknown";
        // Only the tick records check their result as they read it.
        bool tick = !device_data && (type == "MarketDataPrice" || type == "MarketDataDOMPrice");
        // Runs before any dispatch, so a message that fails its check reaches no handler and
        // changes no session state.
        if (auto checked = tick ? Routed(std::monostate{}) : check_whole(message); !checked) return checked;
        // Tested before the types, since the request may be named by "event" alone and its "type"
        // can then be absent or anything else.
        if (device_data) return answer_device_data(message);
        if (type == "auth") return on_auth_reply(message);
        if (type == "pong") {
            // A refused pong returns its error here and never reaches the pong handler.
            auto checked = handle_zelk_ws_response_code(message);
            if (!checked) return std::move(checked).error();
            return call(parts_.pong_handler, message, type);
        }
        if (type == "pbFillInfo") return call(parts_.records.fill, message, type);
        if (type == "MarketDataPrice") return call(parts_.records.price, message, type);
        if (type == "MarketDataDOMPrice") {
            // Many a second per contract: whole frames only where debugging asks.
            if (router_log.enabled(vozira_shared::utils::LogLevel::debug))
                router_log.debug("ZELK websocket DOM payload", {{"raw", capped_for_log(message.text())}});
            return call(parts_.records.dom, message, type);
        }
        if (is_trade_order_message(type)) return call(parts_.records.order, message, type);
        if (type == "pbTraderAccountPositionPacket") return call(parts_.records.position, message, type);
        // Only the verdict matters for this reply; nothing is handed to a record handler.
        if (type == "pbRspAddCentralSTOrder") return accepted(message);
        if (type == "error") return on_error_message(message);
        return unhandled(type, message);
    }

private:
    // Carries out the check that parsing left open; its failure gets the same code, ZELK0003, as a
    // frame that does not parse.
    static Routed check_whole(ZelkDocument& message) {
        auto checked = message.check_result();
        if (!checked) return vozira_shared::error::into_api_error("ZELK0003", checked.error());
        return std::monostate{};
    }

    static Routed accepted(const ZelkDocument& message) {
        auto checked = handle_zelk_ws_response_code(message);
        if (!checked) return std::move(checked).error();
        return std::monostate{};
    }

    Routed call(const WsEventHandler& handler, const ZelkDocument& message, std::string_view type) {
        // Calling an empty std::function would throw, so an empty slot is handled as an unknown
        // type; `type` is needed only for that log line.
        if (!handler) return unhandled(type, message);
        return handler(message);
    }

    static Routed unhandled(std::string_view type, const ZelkDocument& message) {
        router_log.info("ZELK websocket received unhandled message type",
                        {{"msg_type", type}, {"raw", capped_for_log(message.text())}});
        return std::monostate{};
    }

    Routed on_auth_reply(const ZelkDocument& message) {
        auto checked = handle_zelk_ws_response_code(message);
        if (!checked) return auth_failed(message, checked.error());
        // Set once and not cleared by a later refusal; a refused "auth" reply still goes to
        // auth_failed, which does not look at the mark.
        authenticated_.store(true, std::memory_order_release);
        // Has to precede the subscriptions: the session's publisher marks the command bus
        // authenticated on "connected", and resubscribe sends its commands through that bus.
        report(ConnectionStatus::connected, std::nullopt);
        autosub_on_auth_success(parts_.executor);
        resubscribe(MarketDataStream::price, send_to_session);
        resubscribe(MarketDataStream::depth, send_to_session);
        return std::monostate{};
    }

    Routed on_error_message(const ZelkDocument& message) {
        auto checked = handle_zelk_ws_response_code(message);
        if (checked) return std::monostate{};
        // Before the first successful "auth", a refusal in an "error" message is reported as a
        // failed login. Afterwards the same message is an ordinary error, returned under its own
        // code with no status change.
        if (authenticated_.load(std::memory_order_acquire)) return std::move(checked).error();
        return auth_failed(message, checked.error());
    }

    Routed auth_failed(const ZelkDocument& message, const ApiError& refusal) {
        // The status goes out before the error is returned; if that error ends the session,
        // SessionStatus::end_with finds "failed" already reported and does not repeat it.
        report(ConnectionStatus::failed, ConnectionReasonCode::auth_failed);
        return auth_failure_error(message, "ZELK websocket auth failed: " + refusal.error_msg);
    }

    Routed answer_device_data(const ZelkDocument& message) {
        auto mappings = parts_.enum_mappings ? parts_.enum_mappings() : std::nullopt;
        // The text has already been parsed once as a ZelkDocument; it is parsed again because the
        // answer needs a JSON value. Without a mappings source, `mappings` is passed on empty.
        return device_data::answer_device_data_request(json::parse(message.text()).value(), mappings);
    }

    void report(ConnectionStatus status, std::optional<ConnectionReasonCode> reason) const {
        // The publisher's result is dropped, so a failed status publish does not alter the verdict
        // on the message.
        if (parts_.status_publisher) (void)parts_.status_publisher(status, reason);
    }

    RouterParts parts_;
    std::atomic<bool> authenticated_{false};
};

}  // namespace

MessageRouter build_zelk_ws_handlers(RouterParts parts) {
    // std::function needs a copyable target and Router, holding an atomic, is not one. Sharing it
    // also gives every copy of the returned function the same authenticated mark.
    auto router = std::make_shared<Router>(std::move(parts));
    return [router](ws::WsMessage frame) { return router->route(std::move(frame)); };
}

bool is_trade_order_message(std::string_view type) { return type == "pbOrderInfo" || type == "pbStrategyOrderInfo"; }

ApiError auth_failure_error(const ZelkDocument& message, std::string text) {
    auto code = text_member(message, "error_code");
    // The code chosen here steers the session: "SOCKET0009" leads to re-authentication, while
    // AU0110, also used for a numeric "error_code", is among the fatal ones.
    auto error = code ? ApiError::from_code(ErrorCode::unchecked(*code)) : ApiError::from_code("AU0110");
    return std::move(error).with_msg(std::move(text));
}

}  // namespace ostrel::adapters::zelk
