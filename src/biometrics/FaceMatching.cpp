/*
 * Derives the digest-based face embedding and decides whether two embeddings match by Euclidean
 * distance.
 */
#include "biometrics/FaceMatching.h"

#include <cmath>
#include <stdexcept>

#include "biometrics/DecimalText.h"
#include "biometrics/DigestEmbedding.h"

namespace quillvex {

Embedding fallbackFaceEmbedding(const std::filesystem::path& image) {
    try {
        // Changing the steps 7 and 13 would give the same photo a different vector from one
        // computed before.
        return digestEmbedding(sha256OfFile(image), kFaceEmbeddingLength, 7, 13);
    } catch (const std::exception&) {
        // An unreadable photo still gets a well-formed embedding; it simply matches nothing
        // but another unreadable photo.
        return unitEmbedding(kFaceEmbeddingLength);
    }
}

double faceDistance(const Embedding& a, const Embedding& b) {
    if (a.size() != b.size()) throw std::invalid_argument("Embeddings must have the same length.");
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = a[i] - b[i];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

bool faceMatches(const Embedding& a, const Embedding& b, const LogSink& log) {
    const double distance = faceDistance(a, b);
    if (log) {
        log("Face distance: " + fixedDecimals(distance, 4) +
            " (threshold: " + shortestDecimal(FACE_DISTANCE_THRESHOLD) + ")");
    }
    // Strict, so exactly 0.6 is no match. The decision uses the unrounded distance: 0.59996 is
    // logged as 0.6000 yet matches. Between unit vectors, 0.6 corresponds to a cosine of 0.82.
    return distance < FACE_DISTANCE_THRESHOLD;
}

}  // namespace quillvex
