#include "desktop/shell/page_outbox.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>

#include "desktop/shell/page_scripts.hpp"
#include "desktop/shell/shell_log.hpp"
#include "shared/json/literal_escape.hpp"
#include "shared/utils/clock.hpp"

namespace vozira_kelvo::shell {

namespace {

// A delivered script larger than this is let go rather than kept for its room.
constexpr std::size_t max_kept_room = 4 * 1024 * 1024;

}  // namespace

// Consecutive events share one call, which carries them as one JSON text ([[topic, payload],
// ...]) in a string literal: the page parses a whole batch at once, and nothing in it can
// run as code. Events of a text topic share a call of their own, whose text lists only their
// payloads, so that the page hands the text on as it is; an event of another topic between
// them starts another call, which keeps the order across topics. Each event is written
// escaped once, straight into the script of the first window that listens (write_event),
// and copied from there into the others'.
void PageOutbox::WindowScript::open_event(std::string_view text_topic) {
    if (events_open && open_text_topic == text_topic) {
        text += ',';
        return;
    }
    close_events();
    if (text_topic.empty()) {
        text += "__KELVO_SHELL__._emitMany(\"[";
    } else {
        text += "__KELVO_SHELL__._emitText(";
        append_js_string_literal(text, text_topic);
        text += ",\"[";
    }
    events_open = true;
    open_text_topic = text_topic;
}

void PageOutbox::WindowScript::add_event(std::string_view text_topic, std::string_view escaped_event) {
    open_event(text_topic);
    text += escaped_event;
}

void PageOutbox::WindowScript::add_reply(std::uint64_t call_id, bool ok, std::string_view value_json) {
    close_events();
    char id[20];
    text += "__KELVO_SHELL__._settle(";
    text.append(id, std::to_chars(id, id + sizeof id, call_id).ptr);
    text += ok ? ",true," : ",false,";
    append_js_string_literal(text, value_json);
    text += ");\n";
}

void PageOutbox::WindowScript::close_events() {
    if (!events_open) return;
    text += "]\");\n";
    events_open = false;
}

void PageOutbox::WindowScript::clear() {
    text.clear();
    events_open = false;
    open_text_topic = {};
}

void PageOutbox::Page::close_when_full() {
    if (script.text.size() < script_room) return;
    script.close_events();
    full.push_back(std::exchange(script, std::exchange(spare, {})));
    script.clear();
}

void PageOutbox::Page::add_latest() {
    while (!latest.empty()) {
        script.add_event({}, latest.take().value);
        close_when_full();
    }
}

void PageOutbox::Page::top_up_latest() {
    while (!latest.empty() && script.text.size() < script_room) script.add_event({}, latest.take().value);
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
    while (g_source_remove_by_user_data(this)) {
    }
}

// The first listening page's script is closed when full only after the event has been
// copied from it into the others'.
void PageOutbox::emit(std::string_view topic, const app::EventPayload& payload) {
    Drain due = Drain::none;
    {
        std::lock_guard lock(mutex_);
        Page* first = nullptr;
        std::size_t event_at = 0;  // where the event begins in the first page's script
        const auto text_topic = text_topic_of(topic);
        const auto wanted = drain_for(topic);
        for (auto& [window, page] : pages_) {
            if (!page.topics.contains(topic)) continue;
            if (!first) {
                first = &page;
                event_at = write_event(page.script, topic, payload);
                continue;
            }
            page.script.add_event(text_topic, std::string_view(first->script.text).substr(event_at));
            page.close_when_full();
            due = std::max(due, drain_due_locked(page, wanted));
        }
        if (first) {
            first->close_when_full();
            due = std::max(due, drain_due_locked(*first, wanted));
        }
    }
    schedule_drain(due);
}

// The event is written once, on its own, and each listening page keeps a copy under its key.
void PageOutbox::emit_latest(std::string_view topic, std::string_view key, const app::EventPayload& payload) {
    if (!text_topic_of(topic).empty()) return emit(topic, payload);
    Drain due = Drain::none;
    {
        std::lock_guard lock(mutex_);
        std::string event;
        std::string slot;
        for (auto& [window, page] : pages_) {
            if (!page.topics.contains(topic)) continue;
            if (slot.empty()) {
                append_event(event, topic, payload);
                slot.append(topic).append(1, '\0').append(key);
            }
            if (page.latest.put(slot, event)) superseded_.count();
            due = std::max(due, drain_due_locked(page, drain_for(topic)));
        }
    }
    schedule_drain(due);
}

PageOutbox::Drain PageOutbox::drain_for(std::string_view topic) {
    return topic.starts_with(gathered_topics) ? Drain::gathered : Drain::at_once;
}

// A page with no room in the engine is not drained: a finish there schedules the drain. A
// drain at once covers a gathered one.
PageOutbox::Drain PageOutbox::drain_due_locked(const Page& page, Drain wanted) {
    if (!page.ready() || !page.has_scripts() || drain_scheduled_) return Drain::none;
    if (wanted == Drain::at_once) drain_scheduled_ = true;
    else if (std::exchange(gathering_scheduled_, true)) return Drain::none;
    return wanted;
}

// The program emits on a few fixed topics, each escaped once and kept.
const std::string& PageOutbox::escaped_topic_literal(std::string_view topic) {
    auto at = escaped_topic_literals_.find(topic);
    if (at != escaped_topic_literals_.end()) return at->second;
    std::string literal;  // a JSON string too
    append_js_string_literal(literal, topic);
    std::string escaped;
    vozira_shared::json::append_escaped(escaped, literal);
    return escaped_topic_literals_.emplace(std::string(topic), std::move(escaped)).first->second;
}

std::string_view PageOutbox::text_topic_of(std::string_view topic) {
    for (auto text_topic : text_topics)
        if (text_topic == topic) return text_topic;
    return {};
}

std::size_t PageOutbox::write_event(WindowScript& script, std::string_view topic, const app::EventPayload& payload) {
    const auto size = script.text.size();
    const bool events_open = script.events_open;
    const auto open_text_topic = script.open_text_topic;
    script.open_event(text_topic_of(topic));
    const auto event_at = script.text.size();
    try {
        append_event(script.text, topic, payload);
    } catch (...) {
        script.text.resize(size);
        script.events_open = events_open;
        script.open_text_topic = open_text_topic;
        throw;
    }
    return event_at;
}

void PageOutbox::append_event(std::string& out, std::string_view topic, const app::EventPayload& payload) {
    const auto size = out.size();
    const bool whole = text_topic_of(topic).empty();
    try {
        if (whole) {
            out += '[';
            out += escaped_topic_literal(topic);
            out += ',';
        }
        payload.write_escaped(out, vozira_shared::utils::now_millis());
        if (whole) out += ']';
    } catch (...) {
        out.resize(size);
        throw;
    }
}

void PageOutbox::reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json) {
    Drain due = Drain::none;
    {
        std::unique_lock lock(mutex_);
        // A reply to a page that has gone (closed or reloaded) is dropped.
        if (!is_current_locked(page)) {
            lock.unlock();
            shell_log.info("the reply to call " + std::to_string(call_id) + " of window " + std::to_string(page.window) +
                           " is dropped: its page has gone");
            return;
        }
        auto& target = pages_[page.window];
        target.add_latest();
        target.script.add_reply(call_id, ok, value_json);
        target.close_when_full();
        due = drain_due_locked(target, Drain::at_once);
    }
    schedule_drain(due);
}

void PageOutbox::schedule_drain(Drain due) {
    // One drain per main-loop turn takes whatever has been queued by then. It waits behind
    // the views' own work (input, the web processes' messages, redraws) and each page's
    // scripts in the engine: while a page is busy, events gather into bigger scripts instead
    // of many small ones it must parse one by one. Steps deliver first (post_step), so
    // waiting reorders nothing. Market data waits event_gathering first: a stream of ticks
    // then wakes the window thread and the page once per gathering, not once per tick.
    constexpr auto drain = [](void* self) -> int {
        static_cast<PageOutbox*>(self)->deliver_pending();
        return G_SOURCE_REMOVE;
    };
    if (due == Drain::at_once) g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain, this, nullptr);
    else if (due == Drain::gathered)
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, event_gathering.count(), drain, this, nullptr);
}

void PageOutbox::post_step(std::function<void()> step) {
    using Step = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](void* data) -> int {
            (*static_cast<Step*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Step([this, step = std::move(step)] {
            deliver(Pace::every_window);
            step();
        }),
        [](void* data) { delete static_cast<Step*>(data); });
}

// A new page starts with no listeners and nothing queued: what was queued for the page
// before it is void.
void PageOutbox::page_loaded(PageId page) {
    std::lock_guard lock(mutex_);
    auto& fresh = pages_[page.window] = Page{};
    fresh.load = page.load;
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

std::vector<PageOutbox::Taken> PageOutbox::take_scripts(Pace pace) {
    std::vector<Taken> taken;
    {
        std::lock_guard lock(mutex_);
        drain_scheduled_ = false;
        gathering_scheduled_ = false;
        for (auto& [window, page] : pages_)
            while (page.has_scripts() && (pace == Pace::every_window || page.ready()))
                taken.push_back({{window, page.load}, ++page.delivered, next_script(page)});
        if (std::ranges::all_of(pages_, [](const auto& page) { return page.second.latest.empty(); }))
            superseded_.queue_emptied();
    }
    for (auto& each : taken) each.script.close_events();
    return taken;
}

PageOutbox::WindowScript PageOutbox::next_script(Page& page) {
    if (!page.full.empty()) {
        auto oldest = std::move(page.full.front());
        page.full.pop_front();
        return oldest;
    }
    page.top_up_latest();
    auto growing = std::exchange(page.script, std::exchange(page.spare, {}));
    page.script.clear();
    return growing;
}

void PageOutbox::recycle(std::vector<Taken> delivered) {
    std::lock_guard lock(mutex_);
    for (auto& [page, number, script] : delivered) {
        auto at = pages_.find(page.window);
        if (at == pages_.end() || script.text.capacity() > max_kept_room) continue;
        script.clear();
        at->second.spare = std::move(script);
    }
}

std::vector<std::pair<std::uint64_t, std::string>> PageOutbox::drain() {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (auto& [page, number, script] : take_scripts(Pace::every_window)) {
        script_finished(page, number);
        out.emplace_back(page.window, std::move(script.text));
    }
    return out;
}

void PageOutbox::deliver_pending() { deliver(Pace::ready_windows); }

void PageOutbox::deliver(Pace pace) {
    auto scripts = take_scripts(pace);
    for (const auto& taken : scripts) {
        Finished finished = [link = link_, page = taken.page, number = taken.number] {
            std::lock_guard lock(link->mutex);
            if (link->outbox) link->outbox->script_finished(page, number);
        };
        if (delivery_) delivery_(taken.page.window, taken.script.text, std::move(finished));
        else finished();
    }
    recycle(std::move(scripts));
}

// Scripts of one page finish in the order they were delivered; a finish from a page that
// has gone (closed or reloaded) changes nothing.
void PageOutbox::script_finished(PageId page, std::uint64_t number) {
    Drain due = Drain::none;
    {
        std::lock_guard lock(mutex_);
        if (!is_current_locked(page)) return;
        auto& finished = pages_[page.window];
        finished.finished = std::max(finished.finished, number);
        due = drain_due_locked(finished, Drain::at_once);
    }
    schedule_drain(due);
}

}  // namespace vozira_kelvo::shell
