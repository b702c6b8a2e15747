#pragma once

#include <array>
#include <string>
#include <vector>

#include "shield/SlidingWindowFeatures.h"
#include "shield/ui/ScoreBand.h"

namespace quillvex::shieldreadout {

/// How the shield panel writes its numbers and draws its score track.

inline constexpr std::size_t kBarCount = 15;

struct Bar {
    double height = 0;
    ScoreBand band = ScoreBand::Green;
};

struct Figure {
    std::string label;
    std::string value;
};

/// The whole part of a non-negative figure. Products such as 0.29 × 100 come out a hair
/// below the whole number they stand for in binary floating point; that hair is not dropped
/// with the fraction.
long long wholePart(double value);

/// Calibration progress (0..1) as a whole percentage, "23%".
std::string calibrationPercent(double progress);

/// The anomaly score to three decimals.
std::string scoreText(double score);

/// The 15 bars of the score track: bar i stands for entry i of the history counted from the
/// oldest (0 when the history is shorter), 25 × value + 2 high, in its value's band.
std::array<Bar, kBarCount> scoreBars(const std::vector<double>& scoreHistory);

/// "Writes", "Deletes", "Entropy" and "Avg Size" of one record.
std::array<Figure, 4> figures(const SlidingWindowFeatures& features);

}  // namespace quillvex::shieldreadout
