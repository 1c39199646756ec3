/*
 * Keeps the stacking order, the focus queue and the pending windows. The stacking entries live in
 * a map by label, so the order by z_index is computed when asked for, and gaps or equal indexes
 * can stand until a removal numbers the entries afresh. Every change runs as one lambda inside the
 * lock of its part, and callers get copies, never references into the state.
 */
#include "desktop/state/workspace_state/window_order_state.hpp"

#include <algorithm>

namespace vozira_kelvo::state {

namespace {

std::uint32_t largest_of(const std::map<std::string, WindowDM, std::less<>>& entries) {
    std::uint32_t largest = 0;
    for (const auto& [label, entry] : entries) largest = std::max(largest, entry.z_index);
    return largest;
}

// Stable, so equal indexes keep the incoming order, which is by label for entries read from the
// map.
std::vector<WindowDM> sorted(std::vector<WindowDM> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WindowDM& a, const WindowDM& b) { return a.z_index < b.z_index; });
    return entries;
}

}  // namespace

std::uint32_t WindowOrderState::largest_z_index() const { return entries_.read(largest_of); }

std::vector<TopPlacement> WindowOrderState::register_top_many(const std::vector<TopRequest>& windows) {
    std::vector<TopPlacement> placed;
    if (windows.empty()) return placed;
    entries_.update([&](Entries& entries) {
        // With entries at 3 and 7, a request for new a, known b at 3 and new c gives 8, 3 and 9: a
        // known label uses up no number. With no entries the first gets 1.
        auto next = largest_of(entries) + 1;
        for (const auto& [label, on_top] : windows) {
            // A label given twice in one request finds its own fresh entry the second time and
            // gets the same index back.
            if (auto at = entries.find(label); at != entries.end()) {
                at->second.always_on_top = on_top;
                placed.emplace_back(label, at->second.z_index);
                continue;
            }
            entries.emplace(label, WindowDM{label, next, on_top});
            placed.emplace_back(label, next++);
        }
    });
    return placed;
}

std::vector<WindowDM> WindowOrderState::remove_many(const std::vector<std::string>& labels) {
    std::vector<WindowDM> removed;
    entries_.update([&](Entries& entries) {
        for (const auto& label : labels) {
            // An unknown label, or one given a second time, yields an empty node and adds nothing
            // to the result.
            if (auto node = entries.extract(label); !node.empty()) removed.push_back(std::move(node.mapped()));
        }
        if (removed.empty()) return;
        std::vector<WindowDM> rest;
        for (auto& [label, entry] : entries) rest.push_back(std::move(entry));
        // Indexes 2, 5 and 9 with the 5 removed become 1 and 2. Equal indexes come apart here, in
        // label order.
        std::uint32_t z = 1;
        entries.clear();
        for (auto& entry : sorted(std::move(rest))) {
            entry.z_index = z++;
            // The key is copied before the entry is moved: emplace takes both by reference and
            // builds the pair's first member first.
            entries.emplace(entry.label, std::move(entry));
        }
    });
    return removed;
}

std::optional<WindowDM> WindowOrderState::entry_for(std::string_view label) const {
    return entries_.read([&](const Entries& entries) -> std::optional<WindowDM> {
        auto at = entries.find(label);
        if (at == entries.end()) return std::nullopt;
        return at->second;
    });
}

void WindowOrderState::insert_at(std::string label, std::uint32_t z_index, bool always_on_top) {
    entries_.update([&](Entries& entries) { entries.insert_or_assign(label, WindowDM{label, z_index, always_on_top}); });
}

std::vector<WindowDM> WindowOrderState::ordered_entries() const {
    auto copies = entries_.read([](const Entries& entries) {
        std::vector<WindowDM> all;
        for (const auto& [label, entry] : entries) all.push_back(entry);
        return all;
    });
    return sorted(std::move(copies));
}

void WindowOrderState::enqueue_focus(const std::string& label) {
    focus_queue_.update([&](std::deque<std::string>& queue) {
        // Taking the old place out first keeps a label in the queue once: a, b, c with a focused
        // again becomes b, c, a.
        std::erase(queue, label);
        queue.push_back(label);
    });
}

std::size_t WindowOrderState::focus_queue_len() const {
    return focus_queue_.read([](const std::deque<std::string>& queue) { return queue.size(); });
}

std::vector<std::string> WindowOrderState::drain_focus_queue() {
    std::vector<std::string> drained;
    focus_queue_.update([&](std::deque<std::string>& queue) {
        drained.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
        queue.clear();
    });
    return drained;
}

void WindowOrderState::remove_focus(std::string_view label) {
    focus_queue_.update([&](std::deque<std::string>& queue) { std::erase(queue, label); });
}

void WindowOrderState::upsert_pending(const WindowDM& entry) {
    pending_.update([&](std::vector<WindowDM>& pending) {
        auto at = std::ranges::find(pending, entry.label, &WindowDM::label);
        if (at != pending.end()) *at = entry;
        else pending.push_back(entry);
    });
}

void WindowOrderState::remove_pending_by_label(std::string_view label) {
    pending_.update([&](std::vector<WindowDM>& pending) {
        std::erase_if(pending, [&](const WindowDM& entry) { return entry.label == label; });
    });
}

void WindowOrderState::remove_pending_by_z_index(std::uint32_t z_index) {
    pending_.update([&](std::vector<WindowDM>& pending) {
        // Upserts keep labels unique among the pending entries, but not indexes, so one call may
        // remove several.
        std::erase_if(pending, [&](const WindowDM& entry) { return entry.z_index == z_index; });
    });
}

std::vector<WindowDM> WindowOrderState::pending_entries() const { return pending_.get(); }

}  // namespace vozira_kelvo::state
