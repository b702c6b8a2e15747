#pragma once

// How the AES-256-GCM code (CryptoEngine and the blob sealers) calls OpenSSL: one definition
// each, so the two files agree on the failure text and the slice length.

#include <openssl/evp.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quillvex::gcm {

/// Throws when an OpenSSL call did not succeed; `what` names the step that failed.
inline void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("AES-GCM failure: ") + what);
}

/// OpenSSL takes lengths as int; longer data is fed to it in slices of this length.
inline constexpr std::size_t kSlice = std::size_t{1} << 30;

/// A fresh cipher context, owned by the caller.
inline EVP_CIPHER_CTX* newContext() {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) throw std::runtime_error("Unable to create an AES-GCM context");
    return ctx;
}

}  // namespace quillvex::gcm
