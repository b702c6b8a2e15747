#pragma once

#include <array>
#include <string>

#include "crypto/SecretString.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

/// The three security answers in slot order, as typed.
using SecurityAnswers = std::array<SecretString, 3>;

/// The Argon2id password of questions recovery: each answer trimmed and lower-cased, joined
/// with "_". Letter case and surrounding blanks therefore do not matter; the order does.
SecureBytes answerKeyMaterial(const SecurityAnswers& answers);

}  // namespace quillvex
