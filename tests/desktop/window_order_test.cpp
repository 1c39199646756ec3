// The stacking order of the windows: top registration, removal with renumbering, bringing
// windows to the front, and the focus queue with its one-second debounce.

#include <gtest/gtest.h>

#include "desktop/services/window_services/window_order_manager.hpp"
#include "tests/desktop/fake_windows.hpp"

namespace vozira_kelvo::state {
// GoogleTest finds this through argument-dependent lookup, so it has to live in the namespace of
// `WindowDM`. A failure then reads `b:4^`, the caret marking a window that stays on top.
void PrintTo(const WindowDM& e, std::ostream* out) { *out << e.label << ":" << e.z_index << (e.always_on_top ? "^" : ""); }
}  // namespace vozira_kelvo::state

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using state::WindowDM;

class WindowOrder : public testing::Test {
protected:
    // Writes indexes exactly as given, gaps included, so a test can start from an order that
    // registration alone would not produce.
    void place(std::initializer_list<WindowDM> entries) {
        for (const auto& e : entries) order.insert_at(e.label, e.z_index, e.always_on_top);
    }
    // Lowest index first, so `back()` is the topmost window.
    std::vector<WindowDM> entries() const { return order.ordered_entries(); }

    state::WindowOrderState order;
    vk_test::ManualDelayedTasks later;
    services::window_services::WindowOrderManager manager{order, later};
};

TEST_F(WindowOrder, TopRegistrationGoesAboveEveryEntryAndKeepsKnownLabels) {
    // An empty order reports 0, which makes the first registered window 1.
    EXPECT_EQ(order.largest_z_index(), 0u);
    EXPECT_EQ(order.register_top_many({}), std::vector<state::TopPlacement>{});
    EXPECT_EQ(order.register_top_many({{"first", false}}), (std::vector<state::TopPlacement>{{"first", 1}}));

    place({{"x", 7, false}, {"b", 4, false}});
    // The largest index is 7, so the new labels `a` and `c` get 8 and 9. The known `b` uses up no
    // index: it stays at 4 but takes over the new flag.
    EXPECT_EQ(order.register_top_many({{"a", false}, {"b", true}, {"c", false}}),
              (std::vector<state::TopPlacement>{{"a", 8}, {"b", 4}, {"c", 9}}));
    EXPECT_EQ(order.entry_for("b"), (WindowDM{"b", 4, true}));
}

TEST_F(WindowOrder, RemovalClosesRanksOnlyWhenSomethingWasRemoved) {
    place({{"a", 1, false}, {"b", 5, false}, {"c", 9, true}});
    // Removing an unknown label must leave the gaps 1, 5, 9 alone. Removing `b` returns it with
    // its old index 5 and then closes the ranks to 1 and 2.
    EXPECT_EQ(order.remove_many({"x"}), std::vector<WindowDM>{});
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"a", 1, false}, {"b", 5, false}, {"c", 9, true}}));
    EXPECT_EQ(order.remove_many({"b"}), (std::vector<WindowDM>{{"b", 5, false}}));
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"a", 1, false}, {"c", 2, true}}));
}

TEST_F(WindowOrder, ExplicitIndexesAreStoredAsGivenUntilARemovalRenumbers) {
    // An index of 0 is not stored as such; the window gets a real place, here 1. Other indexes may
    // repeat: `a` and `b` share 3 until the removal of `main` renumbers them to 1 and 2.
    EXPECT_EQ(manager.register_window_order_state("main", 0, false), 1u);
    EXPECT_EQ(manager.register_window_order_state("a", 3, false), 3u);
    EXPECT_EQ(manager.register_window_order_state("b", 3, true), 3u);
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"main", 1, false}, {"a", 3, false}, {"b", 3, true}}));
    manager.unregister("main");
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"a", 1, false}, {"b", 2, true}}));
}

TEST_F(WindowOrder, BringingToTheFrontKeepsFlagsAndAddsUnknownLabels) {
    place({{"a", 1, false}, {"b", 2, true}, {"c", 3, false}});
    manager.bring_to_front_many({"b"});
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"a", 1, false}, {"c", 2, false}, {"b", 3, true}}));
    // The last label named ends up on top: from a, c, b the order becomes b, c, a.
    manager.bring_to_front_many({"c", "a"});
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"b", 1, true}, {"c", 2, false}, {"a", 3, false}}));
    manager.bring_to_front_many({"z"});
    EXPECT_EQ(order.entry_for("z"), (WindowDM{"z", 4, false}));
}

TEST_F(WindowOrder, FocusChangesWithinASecondAreAppliedTogether) {
    place({{"a", 1, false}, {"b", 2, false}, {"c", 3, false}});
    manager.handle_focus_event("a");
    manager.handle_focus_event("b");
    // Focusing `a` again moves it behind `b` in the queue, so `a` finishes on top. All three
    // events share one waiting task.
    manager.handle_focus_event("a");
    EXPECT_EQ(later.waiting(), 1u);
    later.advance(999ms);
    EXPECT_EQ(entries().back().label, "c") << "nothing moves before the second is over";
    later.advance(1ms);
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"c", 1, false}, {"b", 2, false}, {"a", 3, false}}));
    EXPECT_EQ(order.focus_queue_len(), 0u);
}

TEST_F(WindowOrder, TheTenthQueuedWindowAppliesTheQueueAtOnce) {
    // The clock stands still here: the tenth entry itself triggers the flush, in queue order,
    // giving `w0` index 1 and `w9` index 10.
    for (int i = 0; i < 10; ++i) manager.handle_focus_event("w" + std::to_string(i));
    EXPECT_EQ(order.focus_queue_len(), 0u);
    EXPECT_EQ(entries().back(), (WindowDM{"w9", 10, false}));
    EXPECT_EQ(entries().front(), (WindowDM{"w0", 1, false}));
    later.advance(1s);  // the waiting task finds nothing left
    EXPECT_EQ(entries().size(), 10u);

    manager.handle_focus_event("w0");  // the queue was empty: a new debounce starts
    later.advance(1s);
    EXPECT_EQ(entries().back(), (WindowDM{"w0", 10, false}));
}

// A window closed within the debounce (its close button focuses it first) leaves for good:
// a later flush must not bring it back as an entry no window answers to.
TEST_F(WindowOrder, AWindowClosedWhileQueuedDoesNotComeBack) {
    place({{"main", 1, false}, {"popup", 2, false}});
    // The popup is now known in three places: the stacking order, the pending reveals and, after
    // the focus event, the queue. `unregister` has to clear them all, since bringing an unknown
    // label to the front would create it anew.
    order.upsert_pending({"popup", 2, false});
    manager.handle_focus_event("popup");
    manager.unregister("popup");
    later.advance(1s);
    EXPECT_EQ(entries(), (std::vector<WindowDM>{{"main", 1, false}}));
    EXPECT_TRUE(order.pending_entries().empty());
}

TEST_F(WindowOrder, PendingEntriesAreReplacedByLabelAndRemovedByIndex) {
    order.upsert_pending({"a", 2, false});
    order.upsert_pending({"b", 3, false});
    // The second `a` replaces the first in its old position instead of being appended. It then
    // shares index 4 with `c`, so removing by that index takes out both.
    order.upsert_pending({"a", 4, true});
    order.upsert_pending({"c", 4, false});
    EXPECT_EQ(order.pending_entries(), (std::vector<WindowDM>{{"a", 4, true}, {"b", 3, false}, {"c", 4, false}}));
    order.remove_pending_by_z_index(4);
    EXPECT_EQ(order.pending_entries(), (std::vector<WindowDM>{{"b", 3, false}}));
    order.remove_pending_by_label("b");
    EXPECT_TRUE(order.pending_entries().empty());
}

}  // namespace
