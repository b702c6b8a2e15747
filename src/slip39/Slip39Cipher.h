#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/SecureBytes.h"

namespace quillvex {

/// The SLIP-0039 encryption of the master secret: a four-round Feistel network whose round
/// function is PBKDF2-HMAC-SHA256 keyed by the round number and the pass phrase, salted with
/// "shamir" and the identifier (no salt prefix when the share set is extendable).
class Slip39Cipher {
  public:
    struct Parameters {
        std::uint16_t identifier = 0;
        bool extendable = false;
        int iterationExponent = 0;
    };

    static SecureBytes encrypt(std::span<const std::uint8_t> masterSecret,
                               std::string_view passphrase, const Parameters& parameters);
    static SecureBytes decrypt(std::span<const std::uint8_t> encryptedSecret,
                               std::string_view passphrase, const Parameters& parameters);

  private:
    static SecureBytes run(std::span<const std::uint8_t> input, std::string_view passphrase,
                           const Parameters& parameters, bool forward);
};

}  // namespace quillvex
