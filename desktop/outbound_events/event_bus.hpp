#pragma once
// The road from the program to its pages: each event becomes a JSON tree, every latency
// record in it is stamped with the time it leaves, and the shell delivers it to every
// listening page under its topic. Callable from any thread; events reach the shell in the
// order of the calls. A failure never reaches the caller: the event is dropped and a
// "system-error" with code TA0001 goes out on "sys:error" in its place (never for a
// refused report on "sys:error" itself, so an error report cannot loop).

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/events_dm/events.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::outbound_events {

// Adds "backend_emitted_ms" = `now` to every member named "latency", at any depth, whose
// value is an object that does not hold that member yet; nothing else changes.
void mark_backend_emitted(vozira_shared::json::JsonValue& value, std::uint64_t now);

// The payload {"kind": ..., <member>: record} of one event.
vozira_shared::json::JsonValue event_tree(domain::events_dm::EventKind kind, vozira_shared::json::JsonValue record);

class EventBusManager {
public:
    // A shell refuses an event by throwing from PageEvents::emit.
    template <class Record>
    static void emit_to_frontend(app::AppHandle& app, std::string_view topic,
                                 const domain::events_dm::Event<Record>& event) {
        std::optional<vozira_shared::json::JsonValue> tree;
        try {
            tree = event_tree(event.kind, vozira_shared::json::write_value(event.record));
        } catch (const std::exception& e) {
            report_unserialisable(app, e.what());
            return;
        }
        emit_tree(app, topic, std::move(*tree));
    }

private:
    static void emit_tree(app::AppHandle& app, std::string_view topic, vozira_shared::json::JsonValue tree);
    static void report_unserialisable(app::AppHandle& app, std::string_view detail);
};

}  // namespace vozira_kelvo::outbound_events
