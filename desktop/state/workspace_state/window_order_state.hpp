#pragma once
// WindowOrderState: how the program's windows are stacked (a larger z_index is nearer the
// front), which windows gained focus since the last reordering, and which windows wait to
// be revealed until the windows below them are. Each of the three parts has its own lock,
// held for one operation only; no operation holds two.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

struct WindowDM {
    std::string label;
    std::uint32_t z_index = 0;
    bool always_on_top = false;

    friend bool operator==(const WindowDM&, const WindowDM&) = default;
};

using TopRequest = std::pair<std::string, bool>;        // label, always-on-top flag
using TopPlacement = std::pair<std::string, std::uint32_t>;  // label, z_index handed out

class WindowOrderState {
public:
    // 0 when there are no entries.
    std::uint32_t largest_z_index() const;
    // New labels go above every entry, in the order given; a label with an entry keeps its
    // index and takes the given flag. The top is read under the same hold as the inserts,
    // so two registrations never hand out one index twice.
    std::vector<TopPlacement> register_top_many(const std::vector<TopRequest>& windows);
    // The removed entries, in the order of `labels`; when any was removed the others are
    // numbered 1, 2, 3, ... again in their order.
    std::vector<WindowDM> remove_many(const std::vector<std::string>& labels);
    std::optional<WindowDM> entry_for(std::string_view label) const;
    // Stores exactly these values, whatever the other entries hold.
    void insert_at(std::string label, std::uint32_t z_index, bool always_on_top);
    // Every entry, by z_index ascending; equal indexes by label.
    std::vector<WindowDM> ordered_entries() const;

    // The label moves to the back of the queue (the most recent focus).
    void enqueue_focus(const std::string& label);
    std::size_t focus_queue_len() const;
    // Every queued label, oldest focus first; the queue is left empty.
    std::vector<std::string> drain_focus_queue();
    void remove_focus(std::string_view label);

    // Replaces the pending entry of the same label, else appends.
    void upsert_pending(const WindowDM& entry);
    void remove_pending_by_label(std::string_view label);
    void remove_pending_by_z_index(std::uint32_t z_index);
    std::vector<WindowDM> pending_entries() const;

private:
    using Entries = std::map<std::string, WindowDM, std::less<>>;
    Locked<Entries> entries_;
    Locked<std::deque<std::string>> focus_queue_;
    Locked<std::vector<WindowDM>> pending_;
};

}  // namespace vozira_kelvo::state
