/*
 * Two fakes that let a test decide when things happen. The window host keeps its windows in a map
 * and changes them at once, but a close request only queues a step, and the window goes when
 * run_steps() reaches it and the hook does not hold it back. Moves, resizes and state changes go
 * through one helper that checks for an injected failure, then for the window, and logs only what
 * took effect. The delayed tasks keep their own clock, which stands still until advance() moves
 * it. The two share no state, and neither takes a lock.
 */
#pragma once
// In-process stand-ins for the window layer and the runtime's timers: windows are records,
// every operation is logged ("create a", "move a 360,140", "show a", ...), failures are
// injected per operation and label ("show b"), posted window steps and close requests wait
// for run_steps(), and delayed tasks wait for advance().

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/app/run_events.hpp"
#include "desktop/app/window_host.hpp"

namespace vk_test {

class FakeWindowHost : public vozira_kelvo::app::WindowHost {
public:
    using Outcome = vozira_kelvo::app::WindowOutcome;

    std::vector<std::string> ops;
    // The operation is the word used in the log, not the method's name: "move a" fails
    // set_position and "resize a" fails set_size. An entry stays in force until the test removes
    // it.
    std::set<std::string> failing;  // "<operation> <label>"
    std::optional<vozira_kelvo::app::Monitor> monitor = vozira_kelvo::app::Monitor{0, 0, 1920, 1080, 1};
    // Entries outlive their windows: closing a window leaves its record here, and creating the
    // label again replaces it.
    std::map<std::string, vozira_kelvo::app::NewWindow> created;
    std::optional<vozira_kelvo::app::NewWindow> prepared;  // the window prepared last
    std::map<std::string, vozira_kelvo::app::WindowSnapshot, std::less<>> windows;
    // The window hook: close requests and destroyed windows go there.
    std::function<void(vozira_kelvo::app::WindowEvent&)> hook = [](vozira_kelvo::app::WindowEvent&) {};

    Outcome create_window(const vozira_kelvo::app::NewWindow& window) override {
        if (auto failed = fails("create", window.label)) return *failed;
        if (windows.contains(window.label)) return std::string("taken");
        created.insert_or_assign(window.label, window);
        // Creating the prepared window uses it up; creating another label leaves it waiting.
        if (prepared && prepared->label == window.label) prepared.reset();
        // A new window starts hidden, at 0,0 and with zero size, until later calls change it.
        windows[window.label] = {window.title, 0, 0, 0, 0, false, false, false, window.route};
        return std::monostate{};
    }
    std::optional<vozira_kelvo::app::Monitor> current_monitor(std::string_view label) override {
        return windows.contains(label) ? monitor : std::nullopt;
    }
    Outcome set_position(std::string_view label, double x, double y) override {
        return apply("move", label, number(x) + "," + number(y), [&](auto& w) { w.x = x, w.y = y; });
    }
    Outcome set_size(std::string_view label, double width, double height) override {
        return apply("resize", label, number(width) + "x" + number(height), [&](auto& w) {
            w.width = width, w.height = height;
        });
    }
    Outcome change_window(std::string_view label, vozira_kelvo::app::WindowChange change) override {
        using C = vozira_kelvo::app::WindowChange;
        switch (change) {
            case C::maximize: return apply("maximize", label, "", [](auto& w) { w.maximized = true; });
            case C::unmaximize: return apply("unmaximize", label, "", [](auto& w) { w.maximized = false; });
            case C::unminimize: return apply("unminimize", label, "", [](auto& w) { w.minimized = false; });
            case C::show: return apply("show", label, "", [](auto& w) { w.visible = true; });
        }
        // Reached only by a value outside the four enumerators.
        return std::string("unknown change");
    }
    bool has_window(std::string_view label) const override { return windows.contains(label); }
    vozira_shared::Result<bool, std::string> is_visible(std::string_view label) const override {
        if (failing.contains("visible " + std::string(label))) return std::string("visibility unknown");
        const auto at = windows.find(label);
        if (at == windows.end()) return std::string("no window");
        return at->second.visible;
    }
    std::optional<vozira_kelvo::app::WindowSnapshot> snapshot(std::string_view label) const override {
        const auto at = windows.find(label);
        if (at == windows.end()) return std::nullopt;
        return at->second;
    }
    std::vector<std::string> labels() const override {
        std::vector<std::string> all;
        for (const auto& [label, w] : windows) all.push_back(label);
        return all;
    }
    Outcome request_close(std::string_view label) override {
        if (auto failed = fails("close", label)) return *failed;
        if (!windows.contains(label)) return std::string("no window");
        ops.push_back("close " + std::string(label));
        // The step owns a copy of the label, since the view may no longer be valid when it runs.
        // Two requests before run_steps() queue two steps, and the second finds no window and does
        // nothing.
        post_window_step([this, label = std::string(label)] { close_now(label); });
        return std::monostate{};
    }
    void prepare_window(const vozira_kelvo::app::NewWindow& window) override {
        // Preparing does not open anything: has_window() stays false for the label until
        // create_window().
        ops.push_back("prepare " + window.label + " " + window.route);
        prepared = window;
    }
    void prepare_windows() override {}
    void post_window_step(std::function<void()> step) override { steps_.push_back(std::move(step)); }

    // The trader's close button: the hook decides, and a close not held back destroys the window.
    void close_now(const std::string& label) {
        if (!windows.contains(label)) return;
        vozira_kelvo::app::WindowEvent request{vozira_kelvo::app::WindowEvent::Kind::close_requested, label};
        hook(request);
        if (request.prevent_close) return;
        // Erased before the second event, so a hook that asks for the remaining windows on
        // `destroyed` no longer finds this one.
        windows.erase(label);
        vozira_kelvo::app::WindowEvent destroyed{vozira_kelvo::app::WindowEvent::Kind::destroyed, label};
        hook(destroyed);
    }

    // Runs the posted steps, and those they post, in order.
    void run_steps() {
        while (!steps_.empty()) {
            // Taken off the queue before it runs, so a step that calls run_steps() itself cannot
            // run a second time.
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        }
    }

    // The labels shown, in the order they were shown.
    std::vector<std::string> shown() const {
        std::vector<std::string> labels;
        // "show " is five characters, so "show a" gives "a". A refused show was not logged and is
        // absent, while a window shown twice is listed twice.
        for (const auto& op : ops)
            if (op.starts_with("show ")) labels.push_back(op.substr(5));
        return labels;
    }

private:
    static std::string number(double v) {
        auto text = std::to_string(v);
        // std::to_string writes six decimals: 360 becomes "360.000000", is cut to "360." and then
        // loses the point, while 0.5 ends as "0.5".
        text.erase(text.find_last_not_of('0') + 1);
        if (text.ends_with('.')) text.pop_back();
        return text;
    }
    std::optional<std::string> fails(const std::string& op, std::string_view label) const {
        if (failing.contains(op + " " + std::string(label))) return op + " failed";
        return std::nullopt;
    }
    template <class Change>
    Outcome apply(const std::string& op, std::string_view label, const std::string& detail, Change change) {
        if (auto failed = fails(op, label)) return *failed;
        const auto at = windows.find(label);
        if (at == windows.end()) return std::string("no window");
        change(at->second);
        ops.push_back(op + " " + std::string(label) + (detail.empty() ? "" : " " + detail));
        return std::monostate{};
    }

    std::deque<std::function<void()>> steps_;
};

// Delayed tasks on a clock the test moves.
class ManualDelayedTasks final : public vozira_kelvo::app::DelayedTasks {
public:
    void after(std::chrono::milliseconds delay, std::function<void()> task) override {
        // The running number breaks ties, so tasks due at the same moment run in the order they
        // were added.
        waiting_.push_back({now_ + delay, next_++, std::move(task)});
    }

    // Moves the clock on, running each task that falls due, in the order due (and started).
    void advance(std::chrono::milliseconds by) {
        // Fixed before the first task runs, so tasks that add others cannot push the end further
        // out.
        const auto until = now_ + by;
        for (;;) {
            auto due = std::min_element(waiting_.begin(), waiting_.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            // A task due exactly at the end still runs.
            if (due == waiting_.end() || due->due > until) break;
            auto task = std::move(*due);
            // Removed before it runs, because the task may call after(), and growing the vector
            // would invalidate `due`.
            waiting_.erase(due);
            // The clock stands at the task's own due time while it runs, so new delays count from
            // there. With advance(100), a task due at 30 that adds one of 50 ms sees it run at 80
            // in the same call; a further 50 ms task, due at 130, waits.
            now_ = task.due;
            task.run();
        }
        // Covers the rest of the interval after the last task, or all of it when none was due.
        now_ = until;
    }
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Task {
        std::chrono::milliseconds due;
        std::size_t order;
        std::function<void()> run;
    };
    std::chrono::milliseconds now_{0};
    std::size_t next_ = 0;
    std::vector<Task> waiting_;
};

}  // namespace vk_test
