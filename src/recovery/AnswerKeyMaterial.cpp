/*
 * Folds the answers into one password, so " Rex ", "PARIS" and "Lee" give "rex_paris_lee" at
 * set-up and recovery alike.
 */
#include "recovery/AnswerKeyMaterial.h"

#include "recovery/UnicodeText.h"

namespace quillvex {

SecureBytes answerKeyMaterial(const SecurityAnswers& answers) {
    SecretString joined;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i > 0) joined += '_';
        joined += unicode::toLower(unicode::trim(answers[i]));
    }
    return SecureBytes(joined);
}

}  // namespace quillvex
