#pragma once

namespace quillvex {

/// The colour band of an anomaly score. The bands are fixed so a score always looks the same,
/// whatever sensitivity the alarm uses.
enum class ScoreBand { Green, Yellow, Orange, Red };

/// Below 0.3 green, below 0.5 yellow, below 0.65 orange, else red; a score that is not a
/// number is red, since nothing vouches for the activity it stands for.
ScoreBand scoreBandOf(double score);

/// "green", "yellow", "orange" or "red", as the views name the colours.
const char* scoreBandName(ScoreBand band);

}  // namespace quillvex
