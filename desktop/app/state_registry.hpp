#pragma once
// The program's shared state objects: one object per type, registered once at start-up and
// looked up by type from any thread for the rest of the run. The first registration of a
// type wins. Objects are released in the reverse order of their registration, so that
// whatever was built on an earlier object (a client on its server) goes first.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vozira_kelvo::app {

class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;
    ~StateRegistry();

    // Keeps `object` unless its type is registered already; true when it was kept.
    template <class T>
    bool manage(std::shared_ptr<T> object) {
        std::unique_lock lock(mutex_);
        auto [at, inserted] = index_.try_emplace(std::type_index(typeid(T)), objects_.size());
        if (inserted) objects_.push_back(std::move(object));
        return inserted;
    }

    // The object of type T, or nullptr when none was registered.
    template <class T>
    T* try_get() const {
        std::shared_lock lock(mutex_);
        auto at = index_.find(std::type_index(typeid(T)));
        return at == index_.end() ? nullptr : static_cast<T*>(objects_[at->second].get());
    }

    // The object of type T. Looking up a type that was never registered is a programming
    // error: the program stops with a message naming the type.
    template <class T>
    T& get() const {
        if (auto* object = try_get<T>()) return *object;
        missing_state(typeid(T).name());
    }

private:
    [[noreturn]] static void missing_state(const char* mangled_type_name);

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::size_t> index_;
    std::vector<std::shared_ptr<void>> objects_;  // in registration order
};

}  // namespace vozira_kelvo::app
