#pragma once
// CacheAutosave: the page-state caches (dock layouts, panel states, window shells) written a
// few seconds after their last change, so that a crash loses at most those seconds of a
// trader's arranging. A burst of changes is written once; a cache that never rests is still
// written every `longest_wait`. Switches, logouts and exits write the caches at once as before.
//
// The write runs as the delayed task itself: a few small files, and no wait for the window
// thread (the open windows are answered from the shell's copy).

#include <chrono>
#include <memory>
#include <mutex>

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"

namespace vozira_kelvo::services::window_services {

class CacheAutosave {
public:
    static constexpr std::chrono::milliseconds quiet{3000};  // after the last change
    static constexpr std::chrono::milliseconds longest_wait{30'000};  // after the first unsaved one

    CacheAutosave(app::DelayedTasks& later, WorkspaceManager& workspaces) : later_(later), workspaces_(workspaces) {}
    // Waits for a write under way; no wake-up due later touches this object.
    ~CacheAutosave();
    CacheAutosave(const CacheAutosave&) = delete;
    CacheAutosave& operator=(const CacheAutosave&) = delete;

    // A cache changed: the write is due `quiet` after the last such call.
    void changed();

private:
    void wake();
    void arm();

    // Shared with the wake-ups due: whether this object still lives.
    struct Life {
        std::mutex mutex;
        bool over = false;
    };

    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    app::DelayedTasks& later_;
    WorkspaceManager& workspaces_;
    std::mutex mutex_;
    bool armed_ = false;          // a wake-up is due
    bool changed_again_ = false;  // a change came since it was set
    std::chrono::milliseconds waited_{0};
};

}  // namespace vozira_kelvo::services::window_services
