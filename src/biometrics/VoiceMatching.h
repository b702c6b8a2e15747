#pragma once

#include "biometrics/Embedding.h"
#include "biometrics/LogSink.h"

namespace quillvex {

/// Two voice signatures at least this similar belong to the same speaker.
inline constexpr double VOICE_SIMILARITY_THRESHOLD = 0.8;

/// Cosine similarity of the fresh signature `a` and the stored `b`; 0 when either is all
/// zeros. Throws std::invalid_argument("Embeddings must have the same length.") when the
/// lengths differ.
double voiceSimilarity(const Embedding& a, const Embedding& b);

/// Whether the similarity reaches the threshold (a value that is not a number never does);
/// logs the similarity it decided on.
bool voiceMatches(const Embedding& a, const Embedding& b, const LogSink& log = standardOutputLog());

}  // namespace quillvex
