#pragma once

#include <filesystem>

#include "biometrics/Embedding.h"
#include "biometrics/LogSink.h"

namespace quillvex {

/// Two face embeddings closer than this belong to the same face.
inline constexpr double FACE_DISTANCE_THRESHOLD = 0.6;
/// Length of every face embedding made from a photo.
inline constexpr std::size_t kFaceEmbeddingLength = 128;

/// The embedding used when the model is absent or fails: 128 values derived from the SHA-256
/// of the file's bytes and scaled to unit length, so the same file always verifies. A file
/// that cannot be read gives 1, 0, …, 0. Never throws.
Embedding fallbackFaceEmbedding(const std::filesystem::path& image);

/// Euclidean distance. Throws std::invalid_argument("Embeddings must have the same length.")
/// when the lengths differ.
double faceDistance(const Embedding& a, const Embedding& b);

/// Whether the distance is below the threshold (a distance that is not a number never is);
/// logs the distance it decided on.
bool faceMatches(const Embedding& a, const Embedding& b, const LogSink& log = standardOutputLog());

}  // namespace quillvex
