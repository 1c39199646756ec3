/*
 * Checks that a strategy counts as Zelk when at least one of its two texts is the whole word,
 * whatever the case of its ASCII letters.
 */
#include <gtest/gtest.h>

#include "shared/domain/strategy/strategy_mode.hpp"

namespace {

using vozira_shared::domain::strategy::is_zelk_strategy_mode;

TEST(ZelkStrategyMode, EitherTextIsZelkInAnyAsciiCase) {
    EXPECT_TRUE(is_zelk_strategy_mode("zelk", "anything"));
    EXPECT_TRUE(is_zelk_strategy_mode("anything", "ZELK"));
    EXPECT_TRUE(is_zelk_strategy_mode("Zelk", "vj"));
    EXPECT_TRUE(is_zelk_strategy_mode("zElK", ""));
}

TEST(ZelkStrategyMode, WholeTextOnly) {
    EXPECT_FALSE(is_zelk_strategy_mode("vj", "vj"));
    EXPECT_FALSE(is_zelk_strategy_mode(" zelk", "vj"));
    EXPECT_FALSE(is_zelk_strategy_mode("zelk2", ""));
    EXPECT_FALSE(is_zelk_strategy_mode("", ""));
    // One text is a letter short and the other a letter long, so prefix matching would wrongly
    // accept this pair.
    EXPECT_FALSE(is_zelk_strategy_mode("zel", "zelkk"));
    // Only ASCII letters fold: the Kelvin sign is no K.
    EXPECT_FALSE(is_zelk_strategy_mode("zel\u212A", ""));
}

}  // namespace
