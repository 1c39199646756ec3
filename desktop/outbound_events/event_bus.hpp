#pragma once
// The road from the program to its pages: every latency record of an event is stamped with
// the time it leaves, the event is written as the text of its JSON value (members in byte
// order of key) straight from its typed record, and the shell delivers it to every
// listening page under its topic. Callable from any thread; events reach the shell in the
// order of the calls. A failure never reaches the caller: the event is dropped and a
// "system-error" with code TA0001 goes out on "sys:error" in its place (never for a
// refused report on "sys:error" itself, so an error report cannot loop).

#include <exception>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/events_dm/events.hpp"
#include "desktop/outbound_events/latency_stamp.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"

namespace vozira_kelvo::outbound_events {

// The payload text of an event whose latency records carry `now` where they lacked a stamp.
template <class Record>
std::string stamped_event_text(domain::events_dm::Event<Record>& event, std::uint64_t now) {
    stamp_latency_records(event.record, now);
    return vozira_shared::json::write_value_text(event);
}

class EventBusManager {
public:
    // The event is stamped in place, so the caller hands it over. A shell refuses an event
    // by throwing from PageEvents::emit.
    template <class Record>
    static void emit_to_frontend(app::AppHandle& app, std::string_view topic,
                                 domain::events_dm::Event<Record>&& event) {
        std::string text;
        try {
            text = stamped_event_text(event, vozira_shared::utils::now_millis());
        } catch (const std::exception& e) {
            report_unserialisable(app, e.what());
            return;
        }
        deliver(app, topic, std::move(text));
    }

private:
    static void deliver(app::AppHandle& app, std::string_view topic, std::string text);
    static void report_unserialisable(app::AppHandle& app, std::string_view detail);
};

}  // namespace vozira_kelvo::outbound_events
