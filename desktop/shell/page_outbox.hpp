#pragma once
// Everything that goes from the program to the pages: command replies and events, in one
// ordered queue per window, so a page sees a reply after every event emitted before it.
// Callers on any thread write straight into the script of each window concerned (events
// only where a page listens on their topic, stamped with the time they are emitted); once
// per main-loop turn each window's script is taken whole and delivered. A window holds a few
// scripts at most in the engine, one running and the next ones waiting: while its page is
// busy, what comes gathers here into scripts of bounded size instead of piling up there,
// and the newest versions of keyed events (emit_latest) wait beside them, one per key.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app/latest_by_key.hpp"
#include "desktop/app/page_channel.hpp"
#include "desktop/shell/shell_log.hpp"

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
    // Called on the main thread once a delivered script has run in its page, failed, or
    // lost its page; may be called after the outbox is released.
    using Finished = std::function<void()>;
    using Delivery = std::function<void(std::uint64_t window, const std::string& script, Finished finished)>;

    PageOutbox() = default;
    ~PageOutbox() override;
    PageOutbox(const PageOutbox&) = delete;
    PageOutbox& operator=(const PageOutbox&) = delete;

    // Any thread.
    using app::PageEvents::emit;
    void emit(std::string_view topic, const app::EventPayload& payload) override;
    void emit_latest(std::string_view topic, std::string_view key, const app::EventPayload& payload) override;
    void reply(PageId page, std::uint64_t call_id, bool ok, std::string value_json);
    ReplyHandle reply_handle() const { return ReplyHandle(link_); }

    // Main thread only.
    void set_delivery(Delivery delivery) { delivery_ = std::move(delivery); }
    void page_loaded(PageId page);
    void window_closed(std::uint64_t window);
    void listen(PageId page, std::string topic);
    void unlisten(PageId page, std::string_view topic);
    bool is_current(PageId page) const;
    // Takes everything queued, as windows that run each script at once would: per window,
    // the script that delivers its share in order.
    std::vector<std::pair<std::uint64_t, std::string>> drain();

    // Hands each window with room in the engine its script; called from the main loop.
    void deliver_pending();
    // Runs `step` on a later main-loop turn, after delivering everything queued by then,
    // even to a window with no room in the engine (the engine runs one page's
    // scripts in order): a reply queued before a step (a logout's, before the step that
    // closes its window) reaches its page first, though deliveries wait behind the
    // windows' own work.
    void post_step(std::function<void()> step);

    // One script runs in the page while the next ones wait in the engine, so the page never
    // idles for the round trip of a finish; few enough that a reply queued behind them
    // waits at most for their bounded size. Anything later waits here.
    static constexpr std::uint64_t scripts_in_flight = 4;
    // A script that has grown to this size is closed and the next events start another: a
    // page that falls behind gets its backlog in pieces it runs as tasks of bounded length,
    // and the program reuses their room instead of mapping fresh memory for one huge text.
    static constexpr std::size_t script_room = 256 * 1024;
    // The busiest streams, whose pages hand their events on as the text the program wrote:
    // consecutive events of one such topic go in a call of their own,
    // _emitText(topic, "[payload,...]"), which the page need not parse.
    static constexpr std::string_view text_topics[] = {"trade:md:price"};
    // How long the first of a run of market-data events (topics beginning with
    // gathered_topics) waits for others before they are delivered together: short against the
    // page's frame (16.7 ms), long against the 200 µs between two ticks of a stream at 5,000
    // a second. Other events, replies and finished scripts are delivered at once.
    static constexpr std::chrono::milliseconds event_gathering{1};
    static constexpr std::string_view gathered_topics = "trade:md:";

private:
    // The script of one window's share, written as events and replies come: whole calls,
    // then the open call of the events that came since the last reply or change of call,
    // whose text is still growing.
    struct WindowScript {
        std::string text;
        bool events_open = false;
        std::string_view open_text_topic;  // one of text_topics, or empty for a call of mixed events

        // Starts the next event, of one of text_topics or (empty) of any other topic: after a
        // comma in the open call of its kind, or in a new call.
        void open_event(std::string_view text_topic);
        void add_event(std::string_view text_topic, std::string_view escaped_event);
        void add_reply(std::uint64_t call_id, bool ok, std::string_view value_json);
        void close_events();
        void clear();
    };

    struct Page {
        std::uint64_t load = 0;
        std::map<std::string, int, std::less<>> topics;  // listeners per topic
        std::deque<WindowScript> full;  // scripts closed at script_room, oldest first
        WindowScript script;            // the script still growing
        // Keyed events emitted since the last reply, each escaped as it goes into a call, by
        // topic and key: they follow everything in the scripts.
        app::LatestByKey<std::string> latest;
        WindowScript spare;             // the last delivered script, kept for its room
        // Scripts are numbered as they are delivered; the page is ready for another while
        // fewer than scripts_in_flight of them have yet to finish.
        std::uint64_t delivered = 0;
        std::uint64_t finished = 0;
        bool ready() const { return delivered - finished < scripts_in_flight; }
        bool has_scripts() const { return !full.empty() || !script.text.empty() || !latest.empty(); }
        // After `script` got more: closes it once it has reached script_room.
        void close_when_full();
        // Moves every waiting keyed event into the scripts (before a reply).
        void add_latest();
        // Moves waiting keyed events into the growing script while it has room: a backlog of
        // them goes out a script at a time, and what waits on can still be replaced.
        void top_up_latest();
    };

    // A script taken for delivery: its page and its number there.
    struct Taken {
        PageId page;
        std::uint64_t number = 0;
        WindowScript script;
    };
    enum class Pace { ready_windows, every_window };
    // The drain a change asks for, in rising order of urgency.
    enum class Drain { none, gathered, at_once };

    bool is_current_locked(PageId page) const;
    // The entry of text_topics for `topic`, or empty when its events are sent one by one.
    static std::string_view text_topic_of(std::string_view topic);
    // Adds [topic, payload] (the payload alone for one of text_topics) to `script` as its
    // next event, stamped with the time now, escaped as the inside of a string literal; gives
    // where the event begins in the script's text. A payload that fails leaves the script as
    // it was.
    std::size_t write_event(WindowScript& script, std::string_view topic, const app::EventPayload& payload);
    // Appends the event as it stands in its call, as write_event writes it; a payload that
    // fails leaves `out` as it was.
    void append_event(std::string& out, std::string_view topic, const app::EventPayload& payload);
    // The topic as a string literal, escaped as the inside of one; with mutex_ held.
    const std::string& escaped_topic_literal(std::string_view topic);
    std::vector<Taken> take_scripts(Pace pace);
    // With mutex_ held: the page's oldest script not yet delivered.
    static WindowScript next_script(Page& page);
    void deliver(Pace pace);
    void script_finished(PageId page, std::uint64_t number);
    void recycle(std::vector<Taken> delivered);
    // With mutex_ held, after `page` got more: the drain that must be scheduled, if any (the
    // first change to a page ready for its next script claims it; `wanted` is at once for
    // replies, finished scripts and most events, gathered for market data).
    Drain drain_due_locked(const Page& page, Drain wanted);
    // The drain an event on `topic` asks for.
    static Drain drain_for(std::string_view topic);
    void schedule_drain(Drain due);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Page> pages_;  // by window; guarded by mutex_
    bool drain_scheduled_ = false;         // at once; guarded by mutex_
    bool gathering_scheduled_ = false;     // after event_gathering; guarded by mutex_
    std::map<std::string, std::string, std::less<>> escaped_topic_literals_;  // by topic; guarded by mutex_
    app::SupersededReport superseded_{shell_log, "keyed page events"};  // guarded by mutex_
    Delivery delivery_;
    // The way back in for reply handles and for the engine's word that a script finished,
    // cut when the outbox is released.
    std::shared_ptr<ReplyHandle::Link> link_ = std::make_shared<ReplyHandle::Link>(this);
};

}  // namespace vozira_kelvo::shell
