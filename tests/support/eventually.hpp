#pragma once
// Waiting for something another process or thread brings about, with a deadline.

#include <chrono>
#include <thread>

namespace vk_test {

// Whether `condition` holds before `limit` has passed; it is checked every few milliseconds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace vk_test
