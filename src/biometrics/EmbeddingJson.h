#pragma once

#include <string>
#include <string_view>

#include "biometrics/Embedding.h"

namespace quillvex {

/// The stored form of an embedding: a compact JSON array of numbers, each written with the
/// shortest digits that read back as the same double ([1.0] for the one-value enrollment).
std::string embeddingToJson(const Embedding& values);

/// Reads the stored form back. Throws std::runtime_error when the text is not a JSON array
/// of numbers, so a damaged preference is reported instead of compared.
Embedding embeddingFromJson(std::string_view text);

}  // namespace quillvex
