/*
 * Prepares the login that a child rclone process reads from its environment. addTo stores the user
 * name as it is and passes the password through obscure, which encrypts it, encodes the result as
 * text and wipes the intermediate copy.
 */
#include "platform/RcloneLogin.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "crypto/Base64.h"
#include "crypto/SecureBytes.h"

namespace quillvex {
namespace {

constexpr std::size_t kIvBytes = 16;
// rclone's own key for obscured options (fs/config/obscure), the same in every rclone.
constexpr std::array<std::uint8_t, 32> kObscureKey = {
    0x9c, 0x93, 0x5b, 0x48, 0x73, 0x0a, 0x55, 0x4d, 0x6b, 0xfd, 0x7c, 0x63, 0xc8, 0x86, 0xa9, 0x2b,
    0xd3, 0x90, 0x19, 0x8e, 0xb8, 0x12, 0x8a, 0xfb, 0xf4, 0xde, 0x16, 0x2b, 0x8b, 0x95, 0xf6, 0x38};

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

SecretString RcloneLogin::obscure(std::string_view password) {
    // One buffer holds the IV in its first 16 bytes and the cipher text behind it. CTR mode adds
    // no padding, so a 10-byte password fills exactly 26 bytes, which become 35 characters of
    // text.
    SecureBytes sealed(kIvBytes + password.size());
    if (RAND_bytes(sealed.data(), static_cast<int>(kIvBytes)) != 1) {
        throw std::runtime_error("No random bytes for rclone's login");
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> context(EVP_CIPHER_CTX_new());
    int written = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, kObscureKey.data(),
                           sealed.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed.data() + kIvBytes, &written,
                          reinterpret_cast<const unsigned char*>(password.data()),
                          static_cast<int>(password.size())) != 1) {
        throw std::runtime_error("rclone's login cannot be encoded");
    }
    // No final encryption call is needed first, since CTR mode holds back no partial block.
    std::string text = base64::encode(sealed.span());
    SecretString encoded;
    for (const char c : text) {
        // Padding occurs only at the end, so the first "=" finishes the copy.
        if (c == '=') break;
        encoded += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    // The key is fixed, so this text can be turned back into the password; a plain std::string
    // would leave it in freed memory.
    OPENSSL_cleanse(text.data(), text.size());
    return encoded;
}

void RcloneLogin::addTo(ProcessCommand& command, const DriveServer& server) {
    command.environment.emplace_back("RCLONE_WEBDAV_USER", SecretString(server.user));
    command.environment.emplace_back("RCLONE_WEBDAV_PASS", obscure(server.password.view()));
}

}  // namespace quillvex
