/*
 * Converts embeddings to JSON text and back, refusing what would not survive the trip: non-finite
 * values when writing, anything but an array of numbers when reading.
 */
#include "biometrics/EmbeddingJson.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quillvex {

std::string embeddingToJson(const Embedding& values) {
    for (double value : values) {
        // JSON has no spelling for these; nlohmann would write null and lose the value.
        if (!std::isfinite(value))
            throw std::invalid_argument("Embedding holds a non-finite value");
    }
    return nlohmann::json(values).dump();
}

Embedding embeddingFromJson(std::string_view text) {
    // With exceptions off, a syntax error yields a discarded value, which is not an array, so
    // malformed text ends in the throw below.
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) throw std::runtime_error("Stored embedding is not a JSON array");
    Embedding values;
    values.reserve(parsed.size());
    for (const auto& element : parsed) {
        if (!element.is_number()) {
            throw std::runtime_error("Stored embedding holds a value that is not a number");
        }
        values.push_back(element.get<double>());
    }
    return values;
}

}  // namespace quillvex
