/*
 * Cleans a recovery phrase in two passes over its code points, first cutting a leading number and
 * then collapsing white space. For example "12 - Abandon", a line break and "Ability" lose the
 * five-character prefix "12 - " and become "abandon ability".
 */
#include "recovery/NormalizeMnemonic.h"

#include "recovery/UnicodeText.h"

namespace quillvex {
namespace {

bool isAsciiDigit(char32_t cp) {
    return cp >= U'0' && cp <= U'9';
}

bool isEnumerationSeparator(char32_t cp) {
    return cp == U'.' || cp == U':' || cp == U'-' || cp == U')' || unicode::isWhiteSpace(cp);
}

/// Length of a leading "digits, then separators" prefix; 0 when the digits are not followed
/// by a separator ("123abc" keeps its digits).
std::size_t enumerationLength(std::u32string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
    if (pos == 0) return 0;
    const std::size_t digitsEnd = pos;
    while (pos < text.size() && isEnumerationSeparator(text[pos])) ++pos;
    // Digits alone, such as "12", also end here with 0 and are kept.
    return pos == digitsEnd ? 0 : pos;
}

}  // namespace

SecretString normalizeMnemonic(std::string_view text) {
    // Trimming first puts the enumeration at index 0, where enumerationLength() looks, and leaves
    // no blank at the end.
    const SecretU32String lowered = unicode::decodeUtf8(unicode::toLower(unicode::trim(text)));
    std::u32string_view rest(lowered);
    rest.remove_prefix(enumerationLength(rest));

    SecretU32String collapsed;
    collapsed.reserve(rest.size());
    bool inWhiteSpace = false;
    for (char32_t cp : rest) {
        if (unicode::isWhiteSpace(cp)) {
            if (!inWhiteSpace) collapsed += U' ';
            inWhiteSpace = true;
        } else {
            collapsed += cp;
            inWhiteSpace = false;
        }
    }
    return unicode::encodeUtf8(collapsed);
}

}  // namespace quillvex
