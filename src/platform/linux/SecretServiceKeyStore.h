#pragma once

#include "platform/linux/KeyFileSecretProtector.h"

namespace quillvex {

/// Keeps the protection key in the desktop keyring through the Secret Service (libsecret).
/// Without a session bus the store has no functions and says why: asking would otherwise
/// start a bus or block.
KeyFileSecretProtector::KeyStore secretServiceKeyStore();

}  // namespace quillvex
