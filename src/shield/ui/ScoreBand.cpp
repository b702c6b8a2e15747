/*
 * Tests the limits from the highest down, so a score exactly on a limit takes the higher band: 0.5
 * is Orange, 0.49 is Yellow.
 */
#include "shield/ui/ScoreBand.h"

#include <cmath>

namespace quillvex {

ScoreBand scoreBandOf(double score) {
    // NaN needs its own test because comparisons with it are false, which would let it fall
    // through to Green.
    if (std::isnan(score) || score >= 0.65) return ScoreBand::Red;
    if (score >= 0.5) return ScoreBand::Orange;
    if (score >= 0.3) return ScoreBand::Yellow;
    return ScoreBand::Green;
}

const char* scoreBandName(ScoreBand band) {
    switch (band) {
        case ScoreBand::Green:
            return "green";
        case ScoreBand::Yellow:
            return "yellow";
        case ScoreBand::Orange:
            return "orange";
        case ScoreBand::Red:
            break;
    }
    return "red";
}

}  // namespace quillvex
