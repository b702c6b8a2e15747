#include <gtest/gtest.h>

#include "recovery/AnswerKeyMaterial.h"

namespace quillvex {
namespace {

std::string material(const SecurityAnswers& answers) {
    return std::string(answerKeyMaterial(answers).view());
}

TEST(AnswerKeyMaterialTest, TrimsLowerCasesAndJoinsInSlotOrder) {
    EXPECT_EQ(material({"  Rex ", "PARIS", "Smith\t"}), "rex_paris_smith");
    EXPECT_EQ(material({"\xC3\x9Cmit", "B", "C"}), "\xC3\xBCmit_b_c");  // Ümit
    EXPECT_EQ(material({"New York", "b", "c"}), "new york_b_c");        // inner blanks kept
}

TEST(AnswerKeyMaterialTest, CaseAndSurroundingBlanksDoNotMatterButOrderDoes) {
    EXPECT_EQ(material({"rex", "paris", "smith"}), material({" REX", "Paris ", "sMiTh"}));
    EXPECT_NE(material({"rex", "paris", "smith"}), material({"paris", "rex", "smith"}));
}

// The separator is an ordinary character, so answers that contain it can collide. This is
// the stored format's behaviour and must not change, or existing set-ups stop opening.
TEST(AnswerKeyMaterialTest, UnderscoreInAnswersCollidesWithTheSeparator) {
    EXPECT_EQ(material({"a_b", "c", "d"}), material({"a", "b_c", "d"}));
}

}  // namespace
}  // namespace quillvex
