#pragma once

#include <string>
#include <string_view>

namespace quillvex {

class CryptoEngine;

/// Random version-4 UUIDs (RFC 4122) in the 36-character lower-case text form.
class Uuid {
  public:
    /// Draws the 122 random bits from the secure generator.
    static std::string random(const CryptoEngine& crypto);
    /// Whether `text` is exactly 8-4-4-4-12 lower-case hexadecimal digits. Only such texts are
    /// used as blob names, so a stored uuid can never leave the "data" folder.
    static bool isCanonical(std::string_view text);
};

}  // namespace quillvex
