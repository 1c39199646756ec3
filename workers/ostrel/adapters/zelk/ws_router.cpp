#include "workers/ostrel/adapters/zelk/ws_router.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/ws_frames.hpp"
#include "workers/ostrel/adapters/zelk/ws_reply_check.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"
#include "workers/ostrel/device_data/device_data.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::error::ErrorCode;
using Routed = Result<std::monostate, ApiError>;

constexpr vozira_shared::utils::Logger router_log{"ostrel::adapters::zelk::ws_router"};

const json::JsonValue* member(const json::JsonValue& message, std::string_view key) {
    const auto* object = message.get_if<json::JsonObject>();
    return object ? object->find(key) : nullptr;
}

const std::string* text_member(const json::JsonValue& message, std::string_view key) {
    const auto* value = member(message, key);
    return value ? value->get_if<std::string>() : nullptr;
}

// The back-end's own request for device data: named by "event" (or by "type" when there
// is no "event"), and carrying none of the members of a reply.
bool is_device_data_request(const json::JsonValue& message) {
    const auto* named = member(message, "event");
    if (!named) named = member(message, "type");
    const auto* name = named ? named->get_if<std::string>() : nullptr;
    if (!name || *name != "server:request_device_data") return false;
    return !member(message, "response_code") && !member(message, "error_code") && !member(message, "error_message");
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

void resubscribe(std::vector<std::string> symbols, std::string_view event) {
    if (symbols.empty()) return;
    std::sort(symbols.begin(), symbols.end());
    json::JsonArray contracts(std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
    json::JsonObject data;
    data.insert_or_assign("contract_id", std::move(contracts));
    state::send_ws_command(command_frame(event, std::move(data)));
}

class Router {
public:
    explicit Router(RouterParts parts) : parts_(std::move(parts)) {}

    Routed route(const ws::WsMessage& frame) {
        if (frame.kind != ws::WsMessage::Kind::text) {
            router_log.info("ZELK websocket received non-text message",
                            {{"other", std::string(kind_name(frame.kind)) + " frame of " +
                                           std::to_string(frame.data.size()) + " bytes"}});
            return std::monostate{};
        }
        auto parsed = json::parse(frame.data);
        if (!parsed) return vozira_shared::error::into_api_error("ZELK0003", parsed.error());
        const auto& message = *parsed;
        if (is_device_data_request(message)) return answer_device_data(message);
        const auto* type_text = text_member(message, "type");
        std::string_view type = type_text ? std::string_view(*type_text) : "unknown";
        if (type == "auth") return on_auth_reply(message);
        if (type == "pong") {
            auto checked = handle_zelk_ws_response_code(message);
            if (!checked) return checked;
            return call(parts_.pong_handler, message, type, frame);
        }
        if (type == "pbFillInfo") return call(parts_.records.fill, message, type, frame);
        if (type == "MarketDataPrice") return call(parts_.records.price, message, type, frame);
        if (type == "MarketDataDOMPrice") {
            router_log.info("ZELK websocket DOM payload", {{"raw", capped_for_log(frame.data)}});
            return call(parts_.records.dom, message, type, frame);
        }
        if (is_trade_order_message(type)) return call(parts_.records.order, message, type, frame);
        if (type == "pbTraderAccountPositionPacket") return call(parts_.records.position, message, type, frame);
        if (type == "pbRspAddCentralSTOrder") return handle_zelk_ws_response_code(message);
        if (type == "error") return on_error_message(message);
        return unhandled(type, frame);
    }

private:
    Routed call(const WsEventHandler& handler, const json::JsonValue& message, std::string_view type,
                const ws::WsMessage& frame) {
        if (!handler) return unhandled(type, frame);
        return handler(message);
    }

    static Routed unhandled(std::string_view type, const ws::WsMessage& frame) {
        router_log.info("ZELK websocket received unhandled message type",
                        {{"msg_type", type}, {"raw", capped_for_log(frame.data)}});
        return std::monostate{};
    }

    Routed on_auth_reply(const json::JsonValue& message) {
        auto checked = handle_zelk_ws_response_code(message);
        if (!checked) return auth_failed(message, checked.error());
        authenticated_.store(true, std::memory_order_release);
        report(ConnectionStatus::connected, std::nullopt);
        autosub_on_auth_success(parts_.executor);
        resubscribe(state::active_market_data_symbols(), "user:md_price:subscribe");
        resubscribe(state::active_market_data_dom_symbols(), "user:md_price:subscribe:dom");
        return std::monostate{};
    }

    Routed on_error_message(const json::JsonValue& message) {
        auto checked = handle_zelk_ws_response_code(message);
        if (checked) return checked;
        if (authenticated_.load(std::memory_order_acquire)) return checked;
        return auth_failed(message, checked.error());
    }

    Routed auth_failed(const json::JsonValue& message, const ApiError& refusal) {
        report(ConnectionStatus::failed, ConnectionReasonCode::auth_failed);
        return auth_failure_error(message, "ZELK websocket auth failed: " + refusal.error_msg);
    }

    Routed answer_device_data(const json::JsonValue& message) {
        auto mappings = parts_.enum_mappings ? parts_.enum_mappings() : std::nullopt;
        return device_data::answer_device_data_request(message, mappings);
    }

    void report(ConnectionStatus status, std::optional<ConnectionReasonCode> reason) const {
        if (parts_.status_publisher) (void)parts_.status_publisher(status, reason);
    }

    RouterParts parts_;
    std::atomic<bool> authenticated_{false};
};

}  // namespace

MessageRouter build_zelk_ws_handlers(RouterParts parts) {
    auto router = std::make_shared<Router>(std::move(parts));
    return [router](const ws::WsMessage& frame) { return router->route(frame); };
}

bool is_trade_order_message(std::string_view type) { return type == "pbOrderInfo" || type == "pbStrategyOrderInfo"; }

ApiError auth_failure_error(const json::JsonValue& message, std::string text) {
    const auto* code = text_member(message, "error_code");
    auto error = code ? ApiError::from_code(ErrorCode::unchecked(*code)) : ApiError::from_code("AU0110");
    return std::move(error).with_msg(std::move(text));
}

std::string capped_for_log(std::string_view raw) {
    if (raw.size() <= frame_log_limit) return std::string(raw);
    std::size_t cut = frame_log_limit;
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return std::string(raw.substr(0, cut)) + "… (" + std::to_string(raw.size()) + " bytes)";
}

}  // namespace ostrel::adapters::zelk
