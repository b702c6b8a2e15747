#pragma once

#include "platform/linux/KeyFileSecretProtector.h"

namespace quillvex {

/// Keeps the protection key in the desktop keyring through the Secret Service (libsecret).
/// Gives nothing when no session bus is set: asking would otherwise start a bus or block.
std::optional<KeyFileSecretProtector::KeyStore> secretServiceKeyStore();

}  // namespace quillvex
