#pragma once

#include <string_view>

namespace quillvex {

class PreferencesStore;

/// Whether a face or voice dialog records a new embedding or checks against the stored one.
enum class DialogMode { enrollment, verification };

/// Verification when `embeddingKey` holds a value, else enrollment: the first use of a factor
/// enrolls it.
DialogMode dialogModeFor(const PreferencesStore& preferences, std::string_view embeddingKey);

}  // namespace quillvex
