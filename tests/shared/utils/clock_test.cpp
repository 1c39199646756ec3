/*
 * Pins down the conversion of a clock time to whole milliseconds since 1970, and holds the reading
 * of the current time against it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "shared/utils/clock.hpp"

namespace {

using namespace std::chrono;
using vozira_shared::utils::epoch_millis;
using vozira_shared::utils::now_millis;

system_clock::time_point at(nanoseconds since_epoch) {
    return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

TEST(EpochMillis, TruncatesAndClampsBefore1970) {
    EXPECT_EQ(epoch_millis(at(0ns)), 0u);
    EXPECT_EQ(epoch_millis(at(999'999ns)), 0u);
    EXPECT_EQ(epoch_millis(at(1'999'999'999ns)), 1999u);
    EXPECT_EQ(epoch_millis(at(1'741'996'800'123'456'789ns)), 1'741'996'800'123u);
    // Dropping the fraction may already give 0 here; the year before 1970 below needs the clamp.
    EXPECT_EQ(epoch_millis(at(-1ns)), 0u);
    EXPECT_EQ(epoch_millis(at(-hours(24 * 365))), 0u);
}

TEST(NowMillis, ReadsTheSystemClock) {
    // The outer readings bracket the inner ones, so no fixed time is needed.
    auto before = epoch_millis(system_clock::now());
    auto first = now_millis();
    auto second = now_millis();
    auto after = epoch_millis(system_clock::now());
    EXPECT_LE(before, first);
    EXPECT_LE(first, second);
    EXPECT_LE(second, after);
}

}  // namespace
