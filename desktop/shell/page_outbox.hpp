#pragma once
// Everything that goes from the program to the pages: command replies and events, in one
// ordered queue per window, so a page sees a reply after every event emitted before it.
// Callers on any thread write straight into the script of each window concerned (events
// only where a page listens on their topic, stamped with the time they are emitted); once
// per main-loop turn each window's script is taken whole and delivered.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app/page_channel.hpp"

namespace vozira_kelvo::shell {

// One page: one load of one window. A reload is a new page with no listeners, whose calls
// made before the reload are void.
struct PageId {
    std::uint64_t window = 0;
    std::uint64_t load = 0;
    friend bool operator==(const PageId&, const PageId&) = default;
};

class PageOutbox;

// The way back to a page that a page call's responder keeps: it replies through the outbox
// while the outbox lives and goes inert when it is released, so a task released after the
// shell settles nothing. Any thread.
class ReplyHandle {
public:
    void reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json) const;

private:
    friend class PageOutbox;
    struct Link {
        explicit Link(PageOutbox* outbox) : outbox(outbox) {}
        std::mutex mutex;
        PageOutbox* outbox;  // none once the outbox is released
    };
    explicit ReplyHandle(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
};

class PageOutbox final : public app::PageEvents {
public:
    using Delivery = std::function<void(std::uint64_t window, const std::string& script)>;

    PageOutbox() = default;
    ~PageOutbox() override;
    PageOutbox(const PageOutbox&) = delete;
    PageOutbox& operator=(const PageOutbox&) = delete;

    // Any thread.
    using app::PageEvents::emit;
    void emit(std::string_view topic, const app::EventPayload& payload) override;
    void reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json);
    ReplyHandle reply_handle() const { return ReplyHandle(link_); }

    // Main thread only.
    void set_delivery(Delivery delivery) { delivery_ = std::move(delivery); }
    void page_loaded(PageId page);
    void window_closed(std::uint64_t window);
    void listen(PageId page, std::string topic);
    void unlisten(PageId page, std::string_view topic);
    bool is_current(PageId page) const;
    // Takes everything queued: per window, the script that delivers its share in order.
    std::vector<std::pair<std::uint64_t, std::string>> drain();

    // Hands each window its script; called from the main loop.
    void deliver_pending();
    // Runs `step` on a later main-loop turn, after delivering everything queued by then: a
    // reply queued before a step (a logout's, before the step that closes its window)
    // reaches its page first, though deliveries wait behind the windows' own work.
    void post_step(std::function<void()> step);

private:
    // The script of one window's share, written as events and replies come: whole calls,
    // then the open call of the events that came since the last reply, whose text is still
    // growing.
    struct WindowScript {
        std::string text;
        bool events_open = false;

        void add_event(std::string_view escaped_event);
        void add_reply(std::uint64_t call_id, bool ok, std::string_view value_json);
        void close_events();
        void clear();
    };

    struct Page {
        std::uint64_t load = 0;
        std::map<std::string, int, std::less<>> topics;  // listeners per topic
        WindowScript script;  // this turn's share
        WindowScript spare;   // the last delivered script, kept for its room
    };

    bool is_current_locked(PageId page) const;
    // Writes [topic, payload] into event_text_, stamped with the time now, escaped as the
    // inside of a string literal.
    void write_event(std::string_view topic, const app::EventPayload& payload);
    std::vector<std::pair<std::uint64_t, WindowScript>> take_scripts();
    void recycle(std::vector<std::pair<std::uint64_t, WindowScript>> delivered);
    void schedule_drain();

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Page> pages_;  // by window; guarded by mutex_
    bool drain_scheduled_ = false;         // guarded by mutex_
    std::string event_text_;               // the event being emitted; guarded by mutex_
    Delivery delivery_;
    std::shared_ptr<ReplyHandle::Link> link_ = std::make_shared<ReplyHandle::Link>(this);
};

}  // namespace vozira_kelvo::shell
