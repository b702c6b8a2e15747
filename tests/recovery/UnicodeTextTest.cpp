#include <gtest/gtest.h>

#include <QChar>

#include "recovery/UnicodeText.h"

namespace quillvex {
namespace {

// Qt's character tables are an independent source of the Unicode simple lower-case
// mapping; the generated run table must agree with them on every code point.
TEST(UnicodeTextTest, LowerCaseTableAgreesWithQtForEveryCodePoint) {
    int mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto expected = static_cast<char32_t>(QChar::toLower(static_cast<char32_t>(cp)));
        if (unicode::toLower(cp) != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << " lowers to U+"
                          << static_cast<std::uint32_t>(unicode::toLower(cp)) << ", Qt says U+"
                          << static_cast<std::uint32_t>(expected);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeTextTest, LowersWholeTexts) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x84RGER \xC3\x96L \xC3\x9C"
         "BER",
         "\xC3\xA4rger \xC3\xB6l \xC3\xBC"
         "ber"},  // ÄRGER ÖL ÜBER
        {"\xC5\x81\xC3\x93"
         "D\xC5\xB9",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA"},  // ŁÓDŹ
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
        {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
         "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // dotted capital I: full mapping, two code points
        {"\xE1\xBA\x9E", "\xC3\x9F"},             // capital sharp s
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},  // invalid bytes are kept, not replaced
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::toLower(c.input).view(), c.expected) << c.input;
    }
}

TEST(UnicodeTextTest, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"  word\t\r\n", "word"},
        {"\xC2\xA0word\xE3\x80\x80", "word"},  // no-break space, ideographic space
        {"\xEF\xBB\xBFword", "word"},          // stray byte-order mark
        {"a  b", "a  b"},                      // inner blanks stay
        {" \n\t ", ""},
        {"", ""},
        {"\xC3\xA9", "\xC3\xA9"},  // a letter is never taken for space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::trim(c.input).view(), c.expected) << c.input;
    }
}

TEST(UnicodeTextTest, DecodeAndEncodeRoundTripAnyBytes) {
    const std::string bytes =
        "ok \xE2\x82\xAC \xF0\x9F\x94\x91 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82";
    const SecretU32String decoded = unicode::decodeUtf8(bytes);
    EXPECT_EQ(decoded.view().substr(0, 6), U"ok \u20AC \U0001F511");
    EXPECT_EQ(unicode::encodeUtf8(decoded).view(), bytes);
}

}  // namespace
}  // namespace quillvex
