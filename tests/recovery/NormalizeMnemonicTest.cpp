#include <gtest/gtest.h>

#include "recovery/NormalizeMnemonic.h"

namespace quillvex {
namespace {

TEST(NormalizeMnemonicTest, ProducesSingleBlankLowerCaseWords) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"1. Academic acid", "academic acid"},
        {"  1)  academic\n\nacid  ", "academic acid"},
        {"2) academic acid", "academic acid"},
        {"3:academic acid", "academic acid"},
        {"10 - word word", "word word"},
        {"12 -\t word", "word"},
        {"word 2. word", "word 2. word"},  // only a leading enumeration goes
        {"123abc def", "123abc def"},      // digits without a separator stay
        {"3. ", ""},                       // only an enumeration: nothing left
        {"1.", ""},
        {"ACADEMIC  Acid\r\n\tAcne", "academic acid acne"},
        {"academic\xC2\xA0\xC2\xA0"
         "acid",
         "academic acid"},  // no-break spaces are white space
        {"a-b", "a-b"},     // no digits: hyphen is not an enumeration
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeMnemonic(c.input).view(), c.expected) << '"' << c.input << '"';
    }
}

}  // namespace
}  // namespace quillvex
