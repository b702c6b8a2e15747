/*
 * Scores two voice signatures by the cosine of the angle between them and accepts them when the
 * score reaches a fixed threshold.
 */
#include "biometrics/VoiceMatching.h"

#include <cmath>
#include <stdexcept>

#include "biometrics/DecimalText.h"

namespace quillvex {

double voiceSimilarity(const Embedding& a, const Embedding& b) {
    if (a.size() != b.size()) throw std::invalid_argument("Embeddings must have the same length.");
    double product = 0;
    double squaresA = 0;
    double squaresB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        product += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    // A zero vector, or a pair of empty ones, would otherwise divide zero by zero and give NaN.
    if (squaresA == 0 || squaresB == 0) return 0;
    // For {3, 4} and {4, 3} this is 24 / (5 × 5) = 0.96.
    return product / (std::sqrt(squaresA) * std::sqrt(squaresB));
}

bool voiceMatches(const Embedding& a, const Embedding& b, const LogSink& log) {
    const double similarity = voiceSimilarity(a, b);
    if (log) {
        log("Voice cosine similarity: " + fixedDecimals(similarity, 4) +
            " (threshold: " + shortestDecimal(VOICE_SIMILARITY_THRESHOLD) + ")");
    }
    return similarity >= VOICE_SIMILARITY_THRESHOLD;
}

}  // namespace quillvex
