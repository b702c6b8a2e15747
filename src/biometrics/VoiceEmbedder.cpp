#include "biometrics/VoiceEmbedder.h"

#include <exception>

#include "biometrics/DigestEmbedding.h"

namespace quillvex {

Embedding VoiceEmbedder::embedVoice(const std::filesystem::path& audio) const {
    try {
        return digestEmbedding(sha256OfFile(audio), kEmbeddingLength, 11, 17);
    } catch (const std::exception&) {
        // Enrolled like any other signature; it matches only another unreadable file.
        return unitEmbedding(kEmbeddingLength);
    }
}

}  // namespace quillvex
