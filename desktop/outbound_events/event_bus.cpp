#include "desktop/outbound_events/event_bus.hpp"

#include <string>
#include <utility>

#include "shared/error/error_handler.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/utils/clock.hpp"

namespace vozira_kelvo::outbound_events {

namespace json = vozira_shared::json;
using domain::events_dm::ErrorEvent;
using domain::events_dm::ErrorTopic;
using vozira_shared::error::ApiError;

namespace {

constexpr std::string_view latency_key = "latency";
constexpr std::string_view stamp_key = "backend_emitted_ms";
constexpr std::string_view failure_code = "TA0001";

std::string text_of(const json::JsonValue& tree) {
    std::string text;
    json::TextWriter(text).value(tree);
    return text;
}

// A "system-error" on "sys:error", unstamped; should it fail too, nothing more is done.
void send_error_report(app::AppHandle& app, const ApiError& error) {
    try {
        app.events().emit(json::wire_string(ErrorTopic::sys_error),
                          text_of(event_tree(ErrorEvent::system_error, json::write_value(error))));
    } catch (const std::exception&) {
    }
}

}  // namespace

void mark_backend_emitted(json::JsonValue& value, std::uint64_t now) {
    if (auto* array = value.get_if<json::JsonArray>()) {
        for (auto& element : *array) mark_backend_emitted(element, now);
        return;
    }
    auto* object = value.get_if<json::JsonObject>();
    if (!object) return;
    if (auto* latency = object->find(latency_key)) {
        if (auto* record = latency->get_if<json::JsonObject>(); record && !record->find(stamp_key))
            record->insert_or_assign(std::string(stamp_key), json::JsonValue(now));
    }
    // Members are reached by key: an object hands out its members read-only, to keep them sorted.
    for (const auto& member : *object) mark_backend_emitted(*object->find(member.key), now);
}

json::JsonValue event_tree(domain::events_dm::EventKind kind, json::JsonValue record) {
    json::JsonObject payload;
    payload.insert_or_assign("kind", json::JsonValue(std::string(kind.kind)));
    payload.insert_or_assign(std::string(kind.member), std::move(record));
    return json::JsonValue(std::move(payload));
}

void EventBusManager::emit_tree(app::AppHandle& app, std::string_view topic, json::JsonValue tree) {
    mark_backend_emitted(tree, vozira_shared::utils::now_millis());
    std::string text;
    try {
        text = text_of(tree);
    } catch (const std::exception& e) {
        report_unserialisable(app, e.what());
        return;
    }
    try {
        app.events().emit(topic, std::move(text));
    } catch (const std::exception& e) {
        auto error = vozira_shared::error::into_api_error(failure_code, std::string(e.what()));
        if (topic != json::wire_string(ErrorTopic::sys_error)) send_error_report(app, error);
    }
}

void EventBusManager::report_unserialisable(app::AppHandle& app, std::string_view detail) {
    send_error_report(app, vozira_shared::error::into_api_error(failure_code, std::string(detail)));
}

}  // namespace vozira_kelvo::outbound_events
