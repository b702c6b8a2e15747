/*
 * Pins the functions that turn raw scores, calibration progress and feature records into the
 * bands, texts and bar heights of the panel. The tests share no state and concentrate on edges:
 * values on a band limit, fractions that binary arithmetic cannot hold exactly, histories longer
 * or shorter than the bar row, and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shield/ui/ShieldReadout.h"

namespace quillvex {
namespace {

using namespace shieldreadout;

TEST(ShieldReadoutTest, ScoreBandsHaveFixedEdges) {
    struct Case {
        double score;
        ScoreBand band;
    };
    // Each limit belongs to the band above it: 0.2999 is still green and 0.3 is yellow. NaN
    // compares false with every limit, so the order of the comparisons decides its band; it has to
    // end up red, as an unknown score must not look harmless.
    const Case cases[] = {
        {0.0, ScoreBand::Green},
        {0.2999, ScoreBand::Green},
        {0.3, ScoreBand::Yellow},
        {0.4999, ScoreBand::Yellow},
        {0.5, ScoreBand::Orange},
        {0.6499, ScoreBand::Orange},
        {0.65, ScoreBand::Red},
        {1.0, ScoreBand::Red},
        {std::numeric_limits<double>::quiet_NaN(), ScoreBand::Red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scoreBandOf(c.score), c.band) << c.score;
    }
    EXPECT_STREQ(scoreBandName(ScoreBand::Orange), "orange");
}

TEST(ShieldReadoutTest, CalibrationPercentDropsTheFractionOfEverySampleCount) {
    EXPECT_EQ(calibrationPercent(7.0 / 30), "23%");
    // Every count the calibration can reach, as the controller computes the progress: the
    // percentage must never lose a whole point to binary rounding (e.g. 29 / 100).
    for (int n = 0; n <= 30; ++n) {
        // The expected value uses integer division, which truncates without any binary error: for
        // n = 29, 2900 / 30 gives 96.
        EXPECT_EQ(calibrationPercent(static_cast<double>(n) / 30),
                  std::to_string(n * 100 / 30) + "%")
            << n;
    }
}

TEST(ShieldReadoutTest, ScoreIsWrittenWithThreeDecimals) {
    EXPECT_EQ(scoreText(0), "0.000");
    EXPECT_EQ(scoreText(0.6499), "0.650");
    EXPECT_EQ(scoreText(0.51234), "0.512");
}

TEST(ShieldReadoutTest, FourFiguresOfTheNewestRecord) {
    const auto shown = figures({0.4, 0, 0.2, 0.5, 12.7});
    const std::array<std::pair<std::string, std::string>, 4> expected = {
        {{"Writes", "2"}, {"Deletes", "0"}, {"Entropy", "50%"}, {"Avg Size", "13K"}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].label, expected[i].first);
        EXPECT_EQ(shown[i].value, expected[i].second) << shown[i].label;
    }
}

TEST(ShieldReadoutTest, FiguresDropFractionsButNotRoundingErrors) {
    struct Case {
        SlidingWindowFeatures features;
        const char* writes;
        const char* deletes;
        const char* entropy;
        const char* size;
    };
    // Counts are multiplied by 5 and cut, so 0.39 gives 1.95 and shows 1, while sizes are rounded:
    // 0.4 becomes 0K and 1023.49 becomes 1023K. The 2.5 that must show 3K rules out rounding
    // halves to the even neighbour, which would give 2K. The third feature, 30 in the last row,
    // appears in no figure.
    const Case cases[] = {
        // 1.38 × 5 = 6.9: fraction dropped, not rounded.
        {{1.38, 0.39, 0, 0.999, 0.4}, "6", "1", "99%", "0K"},
        // 0.29 × 100 is 28.999999999999996 in binary.
        {{0.6, 1.4, 0, 0.29, 2.5}, "3", "7", "29%", "3K"},
        {{40, 12, 30, 1, 1023.49}, "200", "60", "100%", "1023K"},
    };
    for (const Case& c : cases) {
        const auto shown = figures(c.features);
        EXPECT_EQ(shown[0].value, c.writes);
        EXPECT_EQ(shown[1].value, c.deletes);
        EXPECT_EQ(shown[2].value, c.entropy);
        EXPECT_EQ(shown[3].value, c.size);
    }
}

TEST(ShieldReadoutTest, BarsShowTheOldestFifteenScoresAndPadWithZero) {
    std::vector<double> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(i / 20.0);
    // Scores run from 0 to 0.95 in steps of 0.05. Bars 0 to 14 take the scores 0 to 0.70, and the
    // last five entries are not drawn.
    const auto full = scoreBars(twenty);
    for (std::size_t i = 0; i < kBarCount; ++i) {
        EXPECT_DOUBLE_EQ(full[i].height, 25 * twenty[i] + 2) << i;
        EXPECT_EQ(full[i].band, scoreBandOf(twenty[i])) << i;
    }

    // 25 × 0.65 + 2 = 18.25. A missing score is drawn like a score of zero, a green bar of height
    // 2, so the row keeps its length.
    const auto shortHistory = scoreBars({0.65, 0.3});
    EXPECT_DOUBLE_EQ(shortHistory[0].height, 18.25);
    EXPECT_EQ(shortHistory[0].band, ScoreBand::Red);
    EXPECT_EQ(shortHistory[1].band, ScoreBand::Yellow);
    for (std::size_t i = 2; i < kBarCount; ++i) {
        EXPECT_DOUBLE_EQ(shortHistory[i].height, 2) << i;
        EXPECT_EQ(shortHistory[i].band, ScoreBand::Green) << i;
    }

    // NaN would carry through the height formula, so it needs its own treatment there; only a
    // finite height is required, not a particular one.
    const auto unknown = scoreBars({std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(std::isfinite(unknown[0].height));
    EXPECT_EQ(unknown[0].band, ScoreBand::Red);
}

}  // namespace
}  // namespace quillvex
