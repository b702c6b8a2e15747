#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "biometrics/Embedding.h"

namespace quillvex {

/// SHA-256 of a file's bytes, read in pieces so a long recording needs little memory. Throws
/// std::runtime_error naming the file when it cannot be read.
std::array<std::uint8_t, 32> sha256OfFile(const std::filesystem::path& file);

/// The deterministic embedding both fallback factors derive from a file's digest d:
/// v[i] = (d[(firstStep·i) mod 32] XOR d[(secondStep·i) mod 32]) / 128 − 1 for i < length,
/// then scaled to unit length when its norm is not zero.
Embedding digestEmbedding(const std::array<std::uint8_t, 32>& digest, std::size_t length,
                          std::size_t firstStep, std::size_t secondStep);

/// 1, 0, 0, …: what a factor answers when the file cannot be read at all.
Embedding unitEmbedding(std::size_t length);

/// Euclidean norm.
double embeddingNorm(const Embedding& values);

}  // namespace quillvex
