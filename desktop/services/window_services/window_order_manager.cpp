/*
 * Keeps the stacking order in step with opened, focused and closed windows. Focus events are
 * queued in the order state and applied in batches, when a short delay ends or the queue reaches
 * its limit, so a burst of focus changes costs one reordering. Both routes drain the queue and end
 * in bring_to_front_many.
 */
#include "desktop/services/window_services/window_order_manager.hpp"

#include <map>

#include "desktop/services/window_services/window_log.hpp"

namespace vozira_kelvo::services::window_services {

namespace {

std::string quoted_list(const std::vector<std::string>& labels) {
    std::string text = "[";
    for (const auto& label : labels) {
        // Anything longer than the opening bracket means a label is already there.
        if (text.size() > 1) text += ", ";
        text += "\"" + label + "\"";
    }
    return text + "]";
}

}  // namespace

// A stored index is kept as given; 0 asks for the top, and the index found there is returned.
std::uint32_t WindowOrderManager::register_window_order_state(const std::string& label, std::uint32_t z_index,
                                                              bool always_on_top) {
    if (z_index != 0) {
        order_.insert_at(label, z_index, always_on_top);
        window_order_log.info("[WindowOrder] 🪟 '" + label + "' registered with snapshot z_index=" +
                              std::to_string(z_index));
        return z_index;
    }
    const auto placed = order_.register_top_many({{label, always_on_top}}).front().second;
    window_order_log.info("[WindowOrder] 🪟 '" + label + "' registered at top (z_index=" + std::to_string(placed) + ")");
    return placed;
}

void WindowOrderManager::handle_focus_event(const std::string& label) {
    window_order_log.debug("[event] 🎯 focused: " + label);
    // Read before the label is queued, since only the event that starts a batch sets the timer.
    const bool was_idle = order_.focus_queue_len() == 0;
    order_.enqueue_focus(label);
    if (order_.focus_queue_len() >= focus_queue_limit) {
        const auto drained = order_.drain_focus_queue();
        window_order_log.debug("[WindowOrder] 🪟 Focus queue limit reached (" + std::to_string(drained.size()) +
                               " items) — flushing immediately");
        bring_to_front_many(drained);
    } else if (was_idle) {
        later_.after(focus_debounce, [this] { flush_after_debounce(); });
    }
}

void WindowOrderManager::flush_after_debounce() {
    const auto drained = order_.drain_focus_queue();
    // The timer is not cancelled by a flush at the limit, so it may find nothing left.
    if (drained.empty()) return;
    window_order_log.debug("[WindowOrder] 🪟 Focus debounce flush after " + std::to_string(focus_debounce.count()) +
                           " ms (" + std::to_string(drained.size()) + " items): " + quoted_list(drained));
    bring_to_front_many(drained);
}

// Removal comes first because it returns each window's always-on-top flag, which the new entry
// must carry over. A label without an entry is registered with the flag off.
void WindowOrderManager::bring_to_front_many(const std::vector<std::string>& labels) {
    if (labels.empty()) return;
    std::map<std::string, bool, std::less<>> flags;
    for (const auto& removed : order_.remove_many(labels)) flags.emplace(removed.label, removed.always_on_top);
    std::vector<state::TopRequest> requests;
    for (const auto& label : labels) {
        const auto flag = flags.find(label);
        requests.emplace_back(label, flag != flags.end() && flag->second);
    }
    order_.register_top_many(requests);
}

// The focus queue is cleared too: a label left there would be registered again by the next flush.
void WindowOrderManager::unregister(const std::string& label) {
    order_.remove_many({label});
    order_.remove_focus(label);
    order_.remove_pending_by_label(label);
}

}  // namespace vozira_kelvo::services::window_services
