#include "shield/ui/ShieldReadout.h"

#include <cmath>
#include <cstdio>

#include "shield/ui/ShieldScreenTexts.h"

namespace quillvex::shieldreadout {
namespace {

// Far below any difference the figures can show, far above the rounding error of one product.
constexpr double kRoundingSlack = 1e-9;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

long long wholePart(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<long long>(std::floor(value + kRoundingSlack));
}

std::string calibrationPercent(double progress) {
    return std::to_string(wholePart(progress * 100)) + "%";
}

std::string scoreText(double score) {
    return fixed(score, 3);
}

std::array<Bar, kBarCount> scoreBars(const std::vector<double>& scoreHistory) {
    std::array<Bar, kBarCount> bars;
    for (std::size_t i = 0; i < kBarCount; ++i) {
        const double value = i < scoreHistory.size() ? scoreHistory[i] : 0.0;
        // A score that is not a number still gets a visible bar; its band says red.
        bars[i] = {std::isnan(value) ? 2.0 : 25 * value + 2, scoreBandOf(value)};
    }
    return bars;
}

std::array<Figure, 4> figures(const SlidingWindowFeatures& features) {
    namespace t = shieldscreentexts;
    return {{
        {t::kWrites, std::to_string(wholePart(features.writeRate * 5))},
        {t::kDeletes, std::to_string(wholePart(features.deleteRate * 5))},
        {t::kEntropy, std::to_string(wholePart(features.extensionEntropy * 100)) + "%"},
        // Halves round away from zero.
        {t::kAvgSize, fixed(std::round(features.sizeDifference), 0) + "K"},
    }};
}

}  // namespace quillvex::shieldreadout
