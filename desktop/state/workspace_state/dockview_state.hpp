#pragma once
// The dock-layout cache: the latest layout of every window and layout key, per workspace.
// Layouts are the docking screens' own JSON, stored unchanged.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/state/workspace_state/workspace_cache.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::state {

using DockLayouts = std::map<std::string, vozira_shared::json::JsonValue>;  // by layout key

// Which save of which page load a layout came with; a page numbers its saves upwards.
struct LayoutSaveMark {
    std::string page_id;
    std::uint64_t seq = 0;
};

class DockviewState : public WorkspaceCache<DockLayouts> {
public:
    // Stores the layouts of a window key by key. A key whose layout came with a later save of
    // the same page keeps it: an older layout never replaces a newer one, however the two
    // saves were scheduled on their way. A save without a mark is stored as it comes.
    // Gives the keys that kept their layout.
    std::vector<std::string> store_layouts(const std::string& workspace_id, const std::string& label,
                                           const DockLayouts& layouts, const std::optional<LayoutSaveMark>& mark) {
        std::vector<std::string> kept;
        marks_.update([&](Marks& marks) {
            update(workspace_id, label, [&](DockLayouts& stored) {
                for (const auto& [key, layout] : layouts) {
                    if (mark && !take_mark(marks, {label, key}, *mark)) {
                        kept.push_back(key);
                        continue;
                    }
                    stored.insert_or_assign(key, layout);
                }
            });
        });
        return kept;
    }

private:
    using Marks = std::map<std::pair<std::string, std::string>, LayoutSaveMark>;  // by window label and key

    // A save of another page load (a reloaded or reopened window) always counts as newer.
    static bool take_mark(Marks& marks, const Marks::key_type& at, const LayoutSaveMark& incoming) {
        auto [last, first] = marks.try_emplace(at, incoming);
        if (first) return true;
        if (last->second.page_id == incoming.page_id && incoming.seq <= last->second.seq) return false;
        last->second = incoming;
        return true;
    }

    Locked<Marks> marks_;
};

}  // namespace vozira_kelvo::state
