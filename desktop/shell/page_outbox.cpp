#include "desktop/shell/page_outbox.hpp"

#include <glib.h>

#include <charconv>
#include <cstring>

#include "desktop/outbound_events/latency_stamp.hpp"
#include "desktop/shell/page_scripts.hpp"
#include "shared/utils/clock.hpp"

namespace vozira_kelvo::shell {

namespace {

// A delivered script larger than this is let go rather than kept for its room.
constexpr std::size_t max_kept_room = 4 * 1024 * 1024;

// The digits of a number, and how many there are.
struct Digits {
    char text[20];
    std::size_t size;
};

Digits digits_of(std::uint64_t n) {
    Digits d;
    d.size = static_cast<std::size_t>(std::to_chars(d.text, d.text + sizeof d.text, n).ptr - d.text);
    return d;
}

const Digits deferred_digits = digits_of(app::deferred_stamp);

// A deferred stamp as the event's text holds it, up to its digits.
const std::string& deferred_stamp_key() {
    static const std::string key = "\"" + std::string(outbound_events::stamp_key) + "\":";
    return key;
}

}  // namespace

// Consecutive events share one call, which carries them as one JSON text ([[topic, payload],
// ...]) in a string literal: the page parses a whole batch at once, and nothing in it can
// run as code. Each event is written into it escaped, in one pass.
void PageOutbox::WindowScript::add_event(std::string_view event_json, std::span<const std::size_t> stamps) {
    text += events_open ? "," : "__KELVO_SHELL__._emitMany(\"[";
    events_open = true;
    const auto start = text.size();
    text.resize(start + escaped_length(event_json));
    char* at = text.data() + start;
    std::size_t from = 0;
    for (const auto digits : stamps) {  // digits need no escaping: they keep their length
        at = write_escaped(at, event_json.substr(from, digits - from));
        stamp_slots.push_back(static_cast<std::size_t>(at - text.data()));
        from = digits;
    }
    write_escaped(at, event_json.substr(from));
}

void PageOutbox::WindowScript::add_reply(std::uint64_t call_id, bool ok, std::string_view value_json) {
    close_events();
    const auto id = digits_of(call_id);
    text += "__KELVO_SHELL__._settle(";
    text.append(id.text, id.size);
    text += ok ? ",true," : ",false,";
    append_js_string_literal(text, value_json);
    text += ");\n";
}

void PageOutbox::WindowScript::close_events() {
    if (!events_open) return;
    text += "]\");\n";
    events_open = false;
}

void PageOutbox::WindowScript::fill_stamps(std::uint64_t now) {
    // Spaces after a number are still JSON: a shorter time keeps the slot's length.
    const auto time = digits_of(now);
    for (const auto slot : stamp_slots) {
        std::memcpy(text.data() + slot, time.text, time.size);
        std::memset(text.data() + slot + time.size, ' ', deferred_digits.size - time.size);
    }
}

void PageOutbox::WindowScript::clear() {
    text.clear();
    events_open = false;
    stamp_slots.clear();
}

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

void PageOutbox::emit(std::string_view topic, const app::EventPayload& payload) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        bool written = false;
        for (auto& [window, page] : pages_) {
            if (!page.topics.contains(topic)) continue;
            if (!std::exchange(written, true)) write_event(topic, payload);
            page.script.add_event(event_text_, stamps_);
        }
        schedule = written && !std::exchange(drain_scheduled_, true);
    }
    if (schedule) schedule_drain();
}

void PageOutbox::write_event(std::string_view topic, const app::EventPayload& payload) {
    event_text_.clear();
    event_text_ += '[';
    append_js_string_literal(event_text_, topic);  // a JSON string too
    event_text_ += ',';
    auto stamped = payload.write(event_text_, app::deferred_stamp);
    event_text_ += ']';
    stamps_.clear();
    const auto& key = deferred_stamp_key();
    const std::string_view deferred(deferred_digits.text, deferred_digits.size);
    for (auto at = std::string_view(event_text_).find(key); stamped > 0 && at != std::string_view::npos;
         at = std::string_view(event_text_).find(key, at + key.size())) {
        const auto digits = at + key.size();
        if (std::string_view(event_text_).substr(digits, deferred.size()) != deferred) continue;
        stamps_.push_back(digits);
        --stamped;
    }
}

void PageOutbox::reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        // A reply to a page that has gone (closed or reloaded) is dropped.
        if (!is_current_locked(page)) return;
        pages_[page.window].script.add_reply(call_id, ok, value_json);
        schedule = !std::exchange(drain_scheduled_, true);
    }
    if (schedule) schedule_drain();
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

// A new page starts with no listeners and nothing queued: what was queued for the page
// before it is void.
void PageOutbox::page_loaded(PageId page) {
    std::lock_guard lock(mutex_);
    pages_[page.window] = Page{page.load, {}, {}, {}};
}

void PageOutbox::window_closed(std::uint64_t window) {
    std::lock_guard lock(mutex_);
    pages_.erase(window);
}

bool PageOutbox::is_current(PageId page) const {
    std::lock_guard lock(mutex_);
    return is_current_locked(page);
}

bool PageOutbox::is_current_locked(PageId page) const {
    const auto at = pages_.find(page.window);
    return at != pages_.end() && at->second.load == page.load;
}

void PageOutbox::listen(PageId page, std::string topic) {
    std::lock_guard lock(mutex_);
    if (is_current_locked(page)) ++pages_[page.window].topics[std::move(topic)];
}

void PageOutbox::unlisten(PageId page, std::string_view topic) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(page)) return;
    auto& topics = pages_[page.window].topics;
    if (auto at = topics.find(topic); at != topics.end() && --at->second <= 0) topics.erase(at);
}

std::vector<std::pair<std::uint64_t, PageOutbox::WindowScript>> PageOutbox::take_scripts() {
    std::vector<std::pair<std::uint64_t, WindowScript>> taken;
    {
        std::lock_guard lock(mutex_);
        drain_scheduled_ = false;
        for (auto& [window, page] : pages_) {
            if (page.script.text.empty()) continue;
            taken.emplace_back(window, std::exchange(page.script, std::exchange(page.spare, {})));
            page.script.clear();
        }
    }
    // The one reading of the clock for every event of this turn, after the last of them came.
    const auto now = vozira_shared::utils::now_millis();
    for (auto& [window, script] : taken) {
        script.close_events();
        script.fill_stamps(now);
    }
    return taken;
}

void PageOutbox::recycle(std::vector<std::pair<std::uint64_t, WindowScript>> delivered) {
    std::lock_guard lock(mutex_);
    for (auto& [window, script] : delivered) {
        auto at = pages_.find(window);
        if (at == pages_.end() || script.text.capacity() > max_kept_room) continue;
        script.clear();
        at->second.spare = std::move(script);
    }
}

std::vector<std::pair<std::uint64_t, std::string>> PageOutbox::drain() {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (auto& [window, script] : take_scripts()) out.emplace_back(window, std::move(script.text));
    return out;
}

void PageOutbox::deliver_pending() {
    auto scripts = take_scripts();
    for (const auto& [window, script] : scripts)
        if (delivery_) delivery_(window, script.text);
    recycle(std::move(scripts));
}

}  // namespace vozira_kelvo::shell
