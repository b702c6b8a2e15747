#pragma once

#include <filesystem>
#include <memory>

#include "platform/SecretProtector.h"

#ifdef _WIN32
#include "platform/windows/DpapiSecretProtector.h"
#else
#include "platform/linux/KeyFileSecretProtector.h"
#endif

namespace quillvex {

/// The platform's own protection of stored secrets for a test whose configuration lives in
/// `folder`. On Linux the key file protector keeps its key in `folder` and never asks the
/// user's keyring, so tests leave nothing behind there; Windows protects with DPAPI for the
/// user running the tests, which keeps nothing in `folder`.
inline std::shared_ptr<SecretProtector> testSecretProtector(const std::filesystem::path& folder) {
#ifdef _WIN32
    (void)folder;
    return std::make_shared<DpapiSecretProtector>();
#else
    return std::make_shared<KeyFileSecretProtector>(folder / "protection.key");
#endif
}

}  // namespace quillvex
