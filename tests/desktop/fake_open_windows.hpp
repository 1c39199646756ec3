#pragma once
// The open windows as a test sets them up, standing in for the window layer: what the
// workspace services asked of them is kept in order, a close request lets the window go at
// once, and opens, closes and the window list can be made to fail or to hang.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/services/window_services/open_windows.hpp"
#include "shared/json/codec.hpp"

namespace vk_test {

class FakeOpenWindows : public vozira_kelvo::services::window_services::OpenWindows {
public:
    using WindowFile = vozira_kelvo::infra::persistence::dtos::WindowFile;
    using WindowContext = vozira_kelvo::domain::workspace_dm::WindowContext;
    using Done = vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>;
    using ApiError = vozira_shared::error::ApiError;

    // Opens `label` with a plain record, as if the trader had it on screen.
    void show(const std::string& label, const std::string& url = "/popup") {
        std::lock_guard lock(mutex_);
        WindowFile record;
        record.label = label;
        record.title = label;
        record.url = url;
        windows_.push_back(record);
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The bootstrap record each opened window got, as compact JSON.
    std::vector<std::string> contexts() const {
        std::lock_guard lock(mutex_);
        return contexts_;
    }
    void fail_open_of(const std::string& label) {
        std::lock_guard lock(mutex_);
        failing_opens_.insert(label);
    }
    void fail_closes() {
        std::lock_guard lock(mutex_);
        closes_fail_ = true;
    }
    // The next window list waits until release(): a flush that stalls. Later lists answer.
    void hang_next_list() {
        std::lock_guard lock(mutex_);
        hang_next_ = true;
        released_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        release_.notify_all();
    }

    vozira_shared::Result<std::vector<WindowFile>, ApiError> records() override {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<std::string> labels() override {
        std::unique_lock lock(mutex_);
        if (std::exchange(hang_next_, false)) release_.wait(lock, [&] { return released_; });
        std::vector<std::string> labels;
        for (const auto& w : windows_) labels.push_back(w.label);
        return labels;
    }
    vozira_shared::Result<WindowFile, ApiError> record(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto at = find(label);
        if (at == windows_.end()) return ApiError::from_code("WN0001").with_var("window_id", std::string(label));
        return *at;
    }
    Done request_close(std::string_view label) override {
        std::lock_guard lock(mutex_);
        requests_.push_back("close " + std::string(label));
        if (closes_fail_) return ApiError::from_code("WN0003").with_var("detail", "window gone");
        if (auto at = find(label); at != windows_.end()) windows_.erase(at);
        return std::monostate{};
    }
    boost::asio::awaitable<Done> open_window(std::optional<WindowFile> record, std::string label,
                                             std::optional<std::string> route,
                                             std::optional<WindowContext> context) override {
        co_return open_now(record, label, route, context);
    }

private:
    Done open_now(const std::optional<WindowFile>& record, const std::string& label,
                const std::optional<std::string>& route, const std::optional<WindowContext>& context) {
        std::lock_guard lock(mutex_);
        const std::string name = record ? record->label : std::string(label);
        requests_.push_back("open " + name + " " + route.value_or("-"));
        if (failing_opens_.contains(name))
            return ApiError::from_code("WN0001").with_var("window_id", name).with_var("detail", "refused");
        if (find(name) != windows_.end()) return std::monostate{};
        contexts_.push_back(context ? vozira_shared::json::write_text(*context) : "null");
        WindowFile window = record.value_or(WindowFile{});
        window.label = name;
        window.url = route;
        windows_.push_back(window);
        return std::monostate{};
    }

    std::vector<WindowFile>::iterator find(std::string_view label) {
        return std::find_if(windows_.begin(), windows_.end(), [&](const WindowFile& w) { return w.label == label; });
    }

    mutable std::mutex mutex_;
    std::condition_variable release_;
    std::vector<WindowFile> windows_;
    std::vector<std::string> requests_;
    std::vector<std::string> contexts_;
    std::set<std::string> failing_opens_;
    bool closes_fail_ = false;
    bool hang_next_ = false;
    bool released_ = true;
};

// For a fixture whose command table must see the fake from its start: list it as the
// first base.
struct WithFakeWindows {
    std::shared_ptr<FakeOpenWindows> open_windows = std::make_shared<FakeOpenWindows>();
};

}  // namespace vk_test
