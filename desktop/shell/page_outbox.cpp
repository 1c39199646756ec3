#include "desktop/shell/page_outbox.hpp"

#include <glib.h>

#include "desktop/shell/page_scripts.hpp"

namespace vozira_kelvo::shell {

namespace {

// The script under construction for one window. Consecutive events share one call, which
// carries them as one JSON text ([[topic, payload], ...]) in a string literal: the page
// parses a whole batch at once, and nothing in it can run as code.
struct WindowScript {
    std::string text;
    std::string events;  // the open batch's JSON text, empty when none is open

    void add_event(const std::string& topic, const std::string& payload) {
        events += events.empty() ? "[[" : ",[";
        events += js_string_literal(topic);  // a JSON string too
        events += ',';
        events += payload;
        events += ']';
    }
    void add_reply(std::uint64_t call_id, bool ok, const std::string& value) {
        close_events();
        text += "__KELVO_SHELL__._settle(" + std::to_string(call_id) + (ok ? ",true," : ",false,");
        text += js_string_literal(value);
        text += ");\n";
    }
    void close_events() {
        if (events.empty()) return;
        events += ']';
        text += "__KELVO_SHELL__._emitMany(";
        text += js_string_literal(events);
        text += ");\n";
        events.clear();
    }
};

}  // namespace

void ReplyHandle::reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json) const {
    std::lock_guard lock(link_->mutex);
    if (link_->outbox) link_->outbox->reply(page, call_id, ok, std::move(value_json));
}

PageOutbox::~PageOutbox() {
    {
        std::lock_guard lock(link_->mutex);
        link_->outbox = nullptr;
    }
    // A drain still queued on the main loop must not reach a released outbox.
    while (g_idle_remove_by_data(this)) {
    }
}

void PageOutbox::emit(std::string_view topic, std::string payload_json) {
    push(Event{std::string(topic), std::move(payload_json)});
}

void PageOutbox::reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json) {
    push(Reply{page, call_id, ok, std::move(value_json)});
}

void PageOutbox::push(std::variant<Event, Reply> item) {
    bool first;
    {
        std::lock_guard lock(mutex_);
        first = queue_.empty();
        queue_.push_back(std::move(item));
    }
    if (first) schedule_drain();
}

void PageOutbox::schedule_drain() {
    // One drain per main-loop turn takes whatever has been queued by then.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](void* self) -> int {
            static_cast<PageOutbox*>(self)->deliver_pending();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void PageOutbox::page_loaded(PageId page) { pages_[page.window] = Page{page.load, {}}; }

void PageOutbox::window_closed(std::uint64_t window) { pages_.erase(window); }

bool PageOutbox::is_current(PageId page) const {
    const auto at = pages_.find(page.window);
    return at != pages_.end() && at->second.load == page.load;
}

void PageOutbox::listen(PageId page, std::string topic) {
    if (is_current(page)) ++pages_[page.window].topics[std::move(topic)];
}

void PageOutbox::unlisten(PageId page, std::string_view topic) {
    if (!is_current(page)) return;
    auto& topics = pages_[page.window].topics;
    if (auto at = topics.find(topic); at != topics.end() && --at->second <= 0) topics.erase(at);
}

std::vector<std::pair<std::uint64_t, std::string>> PageOutbox::drain() {
    std::vector<std::variant<Event, Reply>> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(queue_);
    }
    std::map<std::uint64_t, WindowScript> scripts;
    for (const auto& item : items) {
        if (const auto* event = std::get_if<Event>(&item)) {
            for (const auto& [window, page] : pages_)
                if (page.topics.contains(event->topic)) scripts[window].add_event(event->topic, event->payload);
        } else {
            // A reply to a page that has gone (closed or reloaded) is dropped.
            const auto& reply = std::get<Reply>(item);
            if (is_current(reply.page)) scripts[reply.page.window].add_reply(reply.call_id, reply.ok, reply.value);
        }
    }
    std::vector<std::pair<std::uint64_t, std::string>> out;
    out.reserve(scripts.size());
    for (auto& [window, script] : scripts) {
        script.close_events();
        out.emplace_back(window, std::move(script.text));
    }
    return out;
}

void PageOutbox::deliver_pending() {
    for (const auto& [window, script] : drain())
        if (delivery_) delivery_(window, script);
}

}  // namespace vozira_kelvo::shell
