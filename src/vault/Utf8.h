#pragma once

#include <string_view>

namespace quillvex {

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncation.
bool isValidUtf8(std::string_view text);

}  // namespace quillvex
