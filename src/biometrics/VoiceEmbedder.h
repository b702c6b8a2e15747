#pragma once

#include <filesystem>

#include "biometrics/Embedding.h"

namespace quillvex {

/// Turns a voice recording into its 256-value signature. The audio is not decoded: the
/// signature depends on the file's bytes only, so verification asks for the same file again.
class VoiceEmbedder {
  public:
    static constexpr std::size_t kEmbeddingLength = 256;

    /// The unit-length signature derived from the file's SHA-256; 1, 0, …, 0 when the file
    /// cannot be read. Never throws.
    Embedding embedVoice(const std::filesystem::path& audio) const;
};

}  // namespace quillvex
