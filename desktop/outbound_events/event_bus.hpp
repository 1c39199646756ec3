#pragma once
// The road from the program to its pages: every latency record of an event is stamped with
// the time the shell emits it, the event is written as the text of its JSON value (members
// in byte order of key) straight from its typed record into the shell's own text (only when
// a page listens), and the shell delivers it to every listening page under its topic.
// Callable from any thread; events reach the shell in the order of the calls. A failure
// never reaches the caller: the event is dropped and a "system-error" with code TA0001 goes
// out on "sys:error" in its place (never for a refused report on "sys:error" itself, so an
// error report cannot loop).

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/events_dm/events.hpp"
#include "desktop/outbound_events/latency_stamp.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::outbound_events {

// The payload text of an event whose latency records carry `now` where they lacked a stamp.
template <class Record>
std::string stamped_event_text(domain::events_dm::Event<Record>& event, std::uint64_t now) {
    stamp_latency_records(event.record, now);
    return vozira_shared::json::write_value_text(event);
}

// Thrown by a StampedEvent whose record has no JSON form.
struct UnserialisableEvent : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An event the shell writes: stamped with the time the shell gives, then written straight
// from its typed record into the shell's own text.
template <class Record>
class StampedEvent final : public app::EventPayload {
public:
    explicit StampedEvent(domain::events_dm::Event<Record>& event) : event_(event) {}

    void write(std::string& out, std::uint64_t stamp) const override {
        write_as<vozira_shared::json::Layout::as_value>(out, stamp);
    }
    // Escaped as it is written, in one pass.
    void write_escaped(std::string& out, std::uint64_t stamp) const override {
        write_as<vozira_shared::json::Layout::as_value_escaped>(out, stamp);
    }

private:
    template <vozira_shared::json::Layout L>
    void write_as(std::string& out, std::uint64_t stamp) const {
        stamp_latency_records(event_.record, stamp);
        const auto size = out.size();
        try {
            vozira_shared::json::TextWriter writer(out);
            vozira_shared::json::write_into<L>(writer, event_);
        } catch (const std::exception& e) {
            out.resize(size);
            throw UnserialisableEvent(e.what());
        }
    }

    domain::events_dm::Event<Record>& event_;
};

class EventBusManager {
public:
    // The event is stamped in place, so the caller hands it over. A shell refuses an event
    // by throwing from PageEvents::emit.
    template <class Record>
    static void emit_to_frontend(app::AppHandle& app, std::string_view topic,
                                 domain::events_dm::Event<Record>&& event) {
        deliver(app, topic, event, [&](const app::EventPayload& payload) { app.events().emit(topic, payload); });
    }

    // The newest version of what `key` names, which the shell may hold and replace with a
    // newer one while a page is busy (app::PageEvents::emit_latest).
    template <class Record>
    static void emit_latest_to_frontend(app::AppHandle& app, std::string_view topic, std::string_view key,
                                        domain::events_dm::Event<Record>&& event) {
        deliver(app, topic, event,
                [&](const app::EventPayload& payload) { app.events().emit_latest(topic, key, payload); });
    }

private:
    template <class Record, class Send>
    static void deliver(app::AppHandle& app, std::string_view topic, domain::events_dm::Event<Record>& event,
                        const Send& send) {
        try {
            send(StampedEvent<Record>(event));
        } catch (const UnserialisableEvent& e) {
            report_unserialisable(app, e.what());
        } catch (const std::exception& e) {
            report_refused(app, topic, e.what());
        }
    }

    static void report_refused(app::AppHandle& app, std::string_view topic, std::string_view detail);
    static void report_unserialisable(app::AppHandle& app, std::string_view detail);
};

}  // namespace vozira_kelvo::outbound_events
