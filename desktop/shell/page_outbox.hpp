#pragma once
// Everything that goes from the program to the pages: command replies and events, in one
// queue, so a page sees a reply after every event emitted before it. Callers on any thread
// queue; once per main-loop turn the queue is drained into one script per window, which
// delivers that window's share in order. Events reach only pages listening on their topic.

#include <cstdint>
#include <functional>
#include <map>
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
};

}  // namespace vozira_kelvo::shell
