#pragma once
// Everything that goes from the program to the pages: command replies and events, in one
// queue, so a page sees a reply after every event emitted before it. Callers on any thread
// queue; once per main-loop turn the queue is drained into one script per window, which
// delivers that window's share in order. Events reach only pages listening on their topic.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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
    void emit(std::string_view topic, std::string payload_json) override;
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

private:
    struct Event {
        std::string topic;
        std::string payload;
    };
    struct Reply {
        PageId page;
        std::uint64_t call_id;
        bool ok;
        std::string value;
    };
    struct Page {
        std::uint64_t load = 0;
        std::map<std::string, int, std::less<>> topics;  // listeners per topic
    };

    void push(std::variant<Event, Reply> item);
    void schedule_drain();

    std::mutex mutex_;
    std::vector<std::variant<Event, Reply>> queue_;  // guarded by mutex_
    std::map<std::uint64_t, Page> pages_;            // by window; main thread
    Delivery delivery_;
    std::shared_ptr<ReplyHandle::Link> link_ = std::make_shared<ReplyHandle::Link>(this);
};

}  // namespace vozira_kelvo::shell
