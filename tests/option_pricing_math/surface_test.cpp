// The volatility surface: direct quotes, smile and term interpolation, freshness, ids and
// the repair of indexes that disagree.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "option-pricing-math/src/engine/surface_engine.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_options_engine_math {

// Makes the two indexes disagree at a point, as no caller of the surface can.
struct IvSurfaceTestAccess {
    // Redirects only the smile index and stores a second quote under id; the term index keeps
    // pointing at the old one. The id must differ from the one already at the point, or nothing
    // disagrees.
    static void point_smile_at(IvSurface& surface, std::int64_t expiry, double strike, QuoteId id) {
        surface.smiles_[expiry].by_strike[strike] = id;
        surface.store_.put(id, {std::nullopt, {}, 0.9, 0, IvSource::Direct});
    }
};

}  // namespace vozira_options_engine_math

namespace {

namespace math = vozira_options_engine_math;
using math::IvSurface;
using math::SurfaceLookupMode;

// Times are in milliseconds. The expiry lies well after now, and the distance between now and a
// quote's update time is what decides freshness.
constexpr std::int64_t expiry = 1'000'000;
constexpr std::int64_t now = 50'000;
constexpr std::int64_t max_age = 10'000;

// Stored diagnostics carry 3 iterations, so a quote returned as stored can be told from an
// interpolated one, which reports 0. Unless a test says otherwise, the quote is updated at now and
// therefore fresh.
void quote(IvSurface& s, std::int64_t e, double k, double iv, std::optional<double> width = std::nullopt,
           std::int64_t updated = now, std::uint32_t flags = 0) {
    s.update_direct(e, k, iv, width, updated, {flags, 3, true});
}

TEST(IvSurface, InterpolatesTheSmileInLogStrike) {
    IvSurface s;
    quote(s, expiry, 90, 0.30, 0.5, now - 20, math::LOW_VEGA);
    quote(s, expiry, 110, 0.20, std::nullopt, now - 10);
    auto q = s.get_or_interpolate(expiry, now, max_age, 100);
    ASSERT_TRUE(q);
    // The weight is ln(100/90) / ln(110/90) = 0.525, so the volatility is 0.30 - 0.525 * 0.10 =
    // 0.2475. Interpolating in the plain strike would give 0.25.
    EXPECT_EQ(q->iv, 0.2474958137683343);
    EXPECT_EQ(q->source, math::IvSource::Interpolated);
    // Warnings of both neighbours are merged and SURFACE is added, so a doubtful input stays
    // visible in the answer.
    EXPECT_EQ(q->diagnostics, (math::Diagnostics{math::LOW_VEGA | math::SURFACE, 0, true}));
    // The later of the two update times is reported, now - 10 rather than now - 20.
    EXPECT_EQ(q->last_update_ms, now - 10);
    EXPECT_EQ(q->bid_ask_width, 0.5);
    // With widths of 0.5 and 0.8 the answer stays 0.5: neither a blend nor the wider one. Before
    // this update only one neighbour had a width, and that one was used.
    quote(s, expiry, 110, 0.20, 0.8, now - 10);
    EXPECT_EQ(s.get_or_interpolate(expiry, now, max_age, 100)->bid_ask_width, 0.5);
    // No extrapolation, nothing at an unknown expiry.
    EXPECT_FALSE(s.get_or_interpolate(expiry, now, max_age, 80));
    EXPECT_FALSE(s.get_or_interpolate(expiry, now, max_age, 120));
    EXPECT_FALSE(s.get_or_interpolate(expiry + 1, now, max_age, 100));
    // A direct quote is returned as stored.
    auto direct = s.get_or_interpolate(expiry, now, max_age, 90);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->source, math::IvSource::Direct);
    EXPECT_EQ(direct->diagnostics, (math::Diagnostics{math::LOW_VEGA, 3, true}));
}

TEST(IvSurface, InterpolatesTheTermLinearlyInTime) {
    IvSurface s;
    quote(s, 1'000'000, 100, 0.2);
    quote(s, 3'000'000, 100, 0.4);
    auto q = s.term_get_or_interpolate(2'000'000, now, max_age, 100);
    ASSERT_TRUE(q);
    // 2,000,000 is halfway between the expiries, so the result is the mean of 0.2 and 0.4.
    // Averaging the variances would give about 0.316 instead.
    EXPECT_DOUBLE_EQ(q->iv, 0.3);
    EXPECT_EQ(q->diagnostics.warning_flags, math::SURFACE);
    EXPECT_FALSE(s.term_get_or_interpolate(4'000'000, now, max_age, 100));
    EXPECT_FALSE(s.term_get_or_interpolate(2'000'000, now, max_age, 100.5)) << "only exactly this strike";
}

TEST(IvSurface, OnlyFreshQuotesAnswer) {
    struct Case {
        std::int64_t updated;
        bool fresh;
    };
    // Both limits are inclusive: a quote may be exactly 10,000 ms old, the max_age passed in, or
    // up to 5,000 ms ahead of now.
    for (auto c : {Case{now - 10'000, true}, Case{now - 10'001, false}, Case{now + 5'000, true},
                   Case{now + 5'001, false}}) {
        // A new surface for each case keeps 90 and 110 fresh, so only the age of the quote at 100
        // decides the outcome.
        IvSurface s;
        quote(s, expiry, 90, 0.3);
        quote(s, expiry, 110, 0.2);
        quote(s, expiry, 100, 0.25, std::nullopt, c.updated);
        // A stale quote at the point is not replaced by its fresh neighbours.
        EXPECT_EQ(s.get_or_interpolate(expiry, now, max_age, 100).has_value(), c.fresh) << c.updated;
        // A stale neighbour stops the interpolation.
        EXPECT_EQ(s.get_or_interpolate(expiry, now, max_age, 105).has_value(), c.fresh) << c.updated;
    }
    // Ages far apart saturate rather than wrap.
    IvSurface s;
    quote(s, expiry, 100, 0.25, std::nullopt, std::numeric_limits<std::int64_t>::min());
    // The true age is 2^64 - 1 ms. Wrapped to 64 bits it would be -1, which would pass for a quote
    // just ahead of now.
    EXPECT_FALSE(s.get_or_interpolate(expiry, std::numeric_limits<std::int64_t>::max(), max_age, 100));
    // The saturated age equals this max_age, and the limit is inclusive, so the quote counts as
    // fresh.
    EXPECT_TRUE(s.get_or_interpolate(expiry, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::max(), 100));
}

TEST(IvSurface, KeepsOneIdPerPointAndDropsEmptyIndexes) {
    IvSurface s;
    quote(s, expiry, 100, 0.2);
    // A second update at the same point replaces the value under the id it already has, so both
    // indexes stay valid.
    quote(s, expiry, 100, 0.3);
    EXPECT_EQ(s.store().size(), 1u);
    EXPECT_EQ(s.smiles().at(expiry).by_strike.at(100), 1u);
    EXPECT_EQ(s.terms().at(100).by_expiry.at(expiry), 1u);
    EXPECT_EQ(s.get_or_interpolate(expiry, now, max_age, 100)->iv, 0.3);
    quote(s, expiry, 110, 0.3);
    EXPECT_EQ(s.smiles().at(expiry).by_strike.at(110), 2u);
    // Removing the last point of a smile or term must also drop its empty entry, or dead expiries
    // and strikes would pile up in the maps.
    s.remove_point(expiry, 100);
    s.remove_point(expiry, 110);
    EXPECT_FALSE(s.get_or_interpolate(expiry, now, max_age, 100));
    EXPECT_TRUE(s.smiles().empty());
    EXPECT_TRUE(s.terms().empty());
    EXPECT_TRUE(s.is_empty());
    quote(s, expiry, 100, 0.2);
    EXPECT_EQ(s.smiles().at(expiry).by_strike.at(100), 3u) << "ids are never reused";
}

TEST(IvSurface, BestLookupFallsToTheOtherIndex) {
    IvSurface s;
    quote(s, 1'000'000, 90, 0.2);
    quote(s, 3'000'000, 90, 0.4);
    quote(s, 2'000'000, 100, 0.25);
    quote(s, 2'000'000, 110, 0.27);
    // 90 lies outside the smile of 2,000,000 but between two expiries of its term.
    EXPECT_DOUBLE_EQ(s.get_best_iv(2'000'000, now, max_age, 90, SurfaceLookupMode::SmileThenTerm)->iv, 0.3);
    EXPECT_FALSE(s.get_best_iv(2'000'000, now, max_age, 90, SurfaceLookupMode::SmileOnly));
    EXPECT_DOUBLE_EQ(s.get_best_iv(2'000'000, now, max_age, 90, SurfaceLookupMode::TermOnly)->iv, 0.3);
    // Strike 105 has no quote at any expiry, so there is no term to read.
    EXPECT_FALSE(s.get_best_iv(2'000'000, now, max_age, 105, SurfaceLookupMode::TermOnly));
    // The term has nothing at 105, so the smile answers: 0.25 + 0.512 * 0.02 = 0.2602. A mode
    // value outside the enum gives the same result here.
    for (auto mode : {SurfaceLookupMode::TermThenSmile, static_cast<SurfaceLookupMode>(200)})
        EXPECT_NEAR(s.get_best_iv(2'000'000, now, max_age, 105, mode)->iv, 0.26, 0.001);
}

TEST(IvSurface, AnUpdateRepairsIndexesThatDisagree) {
    IvSurface s;
    quote(s, expiry, 100, 0.2);  // id 1 in both indexes
    math::IvSurfaceTestAccess::point_smile_at(s, expiry, 100, 7);
    // The smile now says 7 and the term says 1. The update keeps neither: it drops both quotes and
    // files the new one under a fresh id, so no orphan remains in the store.
    quote(s, expiry, 100, 0.3);
    EXPECT_EQ(s.store().size(), 1u);
    const auto id = s.smiles().at(expiry).by_strike.at(100);
    EXPECT_EQ(s.terms().at(100).by_expiry.at(expiry), id);
    EXPECT_NE(id, 1u);
    EXPECT_NE(id, 7u);
    EXPECT_EQ(s.get_or_interpolate(expiry, now, max_age, 100)->iv, 0.3);
}

TEST(IvSurface, RemovingDisagreeingIndexesWarnsAndDropsBothQuotes) {
    testing::internal::CaptureStdout();
    {
        // The guard lives in the inner block so that it is destroyed before the captured text is
        // read, giving lines still held by the non-blocking logger their chance to reach stdout.
        auto guard = vozira_shared::utils::init_stdout_non_blocking("info");
        IvSurface s;
        quote(s, expiry, 100, 0.2);
        math::IvSurfaceTestAccess::point_smile_at(s, expiry, 100, 7);
        s.remove_point(expiry, 100.5);  // nothing there: no warning
        s.remove_point(expiry, 100);
        EXPECT_TRUE(s.is_empty());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The smile's id comes first in the list, then the term's.
    EXPECT_NE(out.find("[IvSurface] remove_point detected divergent ids for (expiry=1000000, strike=100): [7, 1]"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("strike=100.5"), std::string::npos);
}

TEST(IvSurfaceDeathTest, RunningOutOfIdsEndsTheProcess) {
    // Starting just below the largest id leaves room for the first quote only. The second must end
    // the process, since a wrapped counter could hand out ids already in use. EXPECT_DEATH runs
    // its statement in a child process, so the test itself survives.
    IvSurface s(math::QuoteStore{std::numeric_limits<math::QuoteId>::max() - 1});
    quote(s, expiry, 100, 0.2);
    EXPECT_DEATH(quote(s, expiry, 110, 0.2), "QuoteStore exhausted QuoteId space");
}

}  // namespace
