/*
 * Stamps latency records inside JSON trees and reports events that the bus had to drop. The bus
 * templates call one of the two report methods after a failure, and both build an ApiError that
 * send_error_report passes directly to the shell.
 */
#include "desktop/outbound_events/event_bus.hpp"

#include <string>
#include <utility>

#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::outbound_events {

namespace json = vozira_shared::json;
using domain::events_dm::ErrorEvent;
using domain::events_dm::ErrorTopic;
using domain::events_dm::Event;
using vozira_shared::error::ApiError;

namespace {

constexpr vozira_shared::error::ErrorCode failure_code = "TA0001";

// A "system-error" on "sys:error", unstamped; should it fail too, nothing more is done.
void send_error_report(app::AppHandle& app, const ApiError& error) {
    // Emits ready text instead of going through deliver, so a failure here cannot start another
    // report.
    try {
        app.events().emit(json::wire_string(ErrorTopic::sys_error),
                          json::write_value_text(Event<ApiError>{ErrorEvent::system_error, error}));
    } catch (const std::exception&) {
    }
}

}  // namespace

void stamp_latency_object(json::JsonValue& latency, std::uint64_t now) {
    // An existing stamp is kept, and a latency value that is not an object is left alone.
    if (auto* record = latency.get_if<json::JsonObject>(); record && !record->find(stamp_key))
        record->insert_or_assign(std::string(stamp_key), json::JsonValue(now));
}

// Walks arrays and objects to any depth; plain values end the recursion.
void mark_backend_emitted(json::JsonValue& value, std::uint64_t now) {
    if (auto* array = value.get_if<json::JsonArray>()) {
        for (auto& element : *array) mark_backend_emitted(element, now);
        return;
    }
    auto* object = value.get_if<json::JsonObject>();
    if (!object) return;
    if (auto* latency = object->find(latency_key)) stamp_latency_object(*latency, now);
    // Members are reached by key: an object hands out its members read-only, to keep them sorted.
    for (const auto& member : *object) mark_backend_emitted(*object->find(member.key), now);
}

void EventBusManager::report_refused(app::AppHandle& app, std::string_view topic, std::string_view detail) {
    auto error = vozira_shared::error::into_api_error(failure_code, std::string(detail));
    if (topic != json::wire_string(ErrorTopic::sys_error)) send_error_report(app, error);
}

// No topic check is needed: the report carries a new ApiError, not the record that failed, and is
// tried once.
void EventBusManager::report_unserialisable(app::AppHandle& app, std::string_view detail) {
    send_error_report(app, vozira_shared::error::into_api_error(failure_code, std::string(detail)));
}

}  // namespace vozira_kelvo::outbound_events
