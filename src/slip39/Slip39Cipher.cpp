/*
 * Encrypts and decrypts a secret with one Feistel routine that both public methods call with a
 * direction flag. It cuts the input into halves, derives a PBKDF2 mask from one half in each round
 * and XORs it into the other. The output is as long as the input and carries no check value.
 */
#include "slip39/Slip39Cipher.h"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "crypto/Bytes.h"
#include "slip39/Slip39Constants.h"
#include "slip39/Slip39Error.h"

namespace quillvex {
namespace {

Bytes saltPrefix(const Slip39Cipher::Parameters& parameters) {
    // Extendable share sets leave the identifier out, so new shares can be added to them later.
    if (parameters.extendable) return {};
    Bytes salt(slip39::kCustomization.begin(), slip39::kCustomization.end());
    // The identifier goes in big-endian, so 0x1234 adds 12 then 34 and the prefix is 8 bytes long.
    salt.push_back(static_cast<std::uint8_t>(parameters.identifier >> 8));
    salt.push_back(static_cast<std::uint8_t>(parameters.identifier & 0xFF));
    return salt;
}

/// PBKDF2(round || passphrase, salt || r) XORed into `l`.
void mixRound(int round, std::string_view passphrase, int iterations, const Bytes& prefix,
              const SecureBytes& r, SecureBytes& l) {
    SecureBytes password(1 + passphrase.size());
    password[0] = static_cast<std::uint8_t>(round);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!passphrase.empty()) std::memcpy(password.data() + 1, passphrase.data(), passphrase.size());
    SecureBytes salt(prefix.size() + r.size());
    if (!prefix.empty()) std::memcpy(salt.data(), prefix.data(), prefix.size());
    std::memcpy(salt.data() + prefix.size(), r.data(), r.size());

    SecureBytes mask(r.size());
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                          static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(mask.size()), mask.data()) != 1) {
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    }
    // XOR undoes itself, so decryption needs no inverse of PBKDF2. Both halves must have the same
    // length, as the mask is sized from r.
    for (std::size_t i = 0; i < l.size(); ++i) l[i] ^= mask[i];
}

}  // namespace

SecureBytes Slip39Cipher::encrypt(std::span<const std::uint8_t> masterSecret,
                                  std::string_view passphrase, const Parameters& parameters) {
    return run(masterSecret, passphrase, parameters, true);
}

SecureBytes Slip39Cipher::decrypt(std::span<const std::uint8_t> encryptedSecret,
                                  std::string_view passphrase, const Parameters& parameters) {
    return run(encryptedSecret, passphrase, parameters, false);
}

SecureBytes Slip39Cipher::run(std::span<const std::uint8_t> input, std::string_view passphrase,
                              const Parameters& parameters, bool forward) {
    // Checked here too because combine() reaches decrypt() without going through
    // Slip39::validate().
    if (input.empty() || input.size() % 2 != 0) {
        throw Slip39Error("The length of the master secret in bytes must be an even number.");
    }
    if (parameters.iterationExponent < 0 ||
        parameters.iterationExponent >= (1 << slip39::kIterationExponentBits)) {
        throw Slip39Error("The iteration exponent must be between 0 and 15.");
    }
    const std::size_t half = input.size() / 2;
    SecureBytes l(input.data(), half);
    SecureBytes r(input.data() + half, half);
    const Bytes prefix = saltPrefix(parameters);
    // Exponent 0 gives 10000 / 4 = 2500 iterations a round and each step up doubles it; at 15 the
    // total is 327,680,000, which still fits a 32-bit int.
    const int iterations =
        (slip39::kBaseIterationCount << parameters.iterationExponent) / slip39::kRoundCount;

    // Decryption runs the same rounds in reverse order; each round swaps the halves.
    for (int step = 0; step < slip39::kRoundCount; ++step) {
        const int round = forward ? step : slip39::kRoundCount - 1 - step;
        mixRound(round, passphrase, iterations, prefix, r, l);
        std::swap(l, r);
    }
    SecureBytes output(input.size());
    // The halves go out crossed. Decryption then starts with the last masked half in l and the
    // half that masked it in r, so its first round, number 3, undoes the last one of encryption.
    std::memcpy(output.data(), r.data(), half);
    std::memcpy(output.data() + half, l.data(), half);
    return output;
}

}  // namespace quillvex
