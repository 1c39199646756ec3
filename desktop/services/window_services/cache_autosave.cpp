#include "desktop/services/window_services/cache_autosave.hpp"

namespace vozira_kelvo::services::window_services {

CacheAutosave::~CacheAutosave() {
    std::lock_guard lock(life_->mutex);
    life_->over = true;
}

void CacheAutosave::changed() {
    std::lock_guard lock(mutex_);
    if (armed_) {
        changed_again_ = true;
        return;
    }
    armed_ = true;
    waited_ = std::chrono::milliseconds{0};
    arm();
}

void CacheAutosave::arm() {
    changed_again_ = false;
    later_.after(quiet, [this, life = life_] {
        std::lock_guard lock(life->mutex);
        if (!life->over) wake();
    });
}

// One wake-up per quiet period, however many changes came: while they keep coming, the
// write waits another period, up to the longest wait.
void CacheAutosave::wake() {
    {
        std::lock_guard lock(mutex_);
        waited_ += quiet;
        if (changed_again_ && waited_ < longest_wait) {
            arm();
            return;
        }
        armed_ = false;
    }
    // A switch, reset or rename under way writes the caches itself; what changes after it
    // is saved a period later.
    if (!workspaces_.save_unsaved_caches()) changed();
}

}  // namespace vozira_kelvo::services::window_services
