#pragma once

#include <string>
#include <string_view>

#include "crypto/SecretString.h"

namespace quillvex::unicode {

// Text helpers over UTF-8 that do not depend on the process locale, so that the same typed
// answer or phrase gives the same bytes on every machine. Bytes that are not valid UTF-8 are
// carried through unchanged rather than replaced: nothing the user typed is lost. What they
// handle is mostly secret (answers, phrases), so every result and buffer wipes itself.

/// Unicode White_Space (plus U+FEFF, which editors leave behind as a stray byte-order mark).
bool isWhiteSpace(char32_t codePoint);

/// The Unicode simple lower-case mapping of one code point.
char32_t toLower(char32_t codePoint);

/// Unicode lower-casing of a whole text (full mapping: U+0130 becomes "i" + U+0307).
SecretString toLower(std::string_view utf8);

/// The text without leading and trailing white space.
SecretString trim(std::string_view utf8);

/// Code points of the text; each byte of an invalid sequence becomes U+DC00 + byte (a lone
/// surrogate, never produced by valid UTF-8), which encodeUtf8 turns back into that byte.
SecretU32String decodeUtf8(std::string_view utf8);
SecretString encodeUtf8(std::u32string_view codePoints);

}  // namespace quillvex::unicode
