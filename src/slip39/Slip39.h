#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/SecretString.h"
#include "crypto/SecureBytes.h"
#include "slip39/Shamir.h"

namespace quillvex {

/// SLIP-0039 two-level sharing of a master secret into mnemonics, and its recovery.
class Slip39 {
  public:
    struct Group {
        int memberThreshold = 1;
        int memberCount = 1;
    };
    struct Scheme {
        int groupThreshold = 1;
        std::vector<Group> groups;
        bool extendable = false;
        int iterationExponent = 0;
    };
    using RandomSource = Shamir::RandomSource;

    /// Encrypts `masterSecret` with the pass phrase under a fresh 15-bit identifier and shares
    /// it; the result holds one list of mnemonics per group, in member order. Throws
    /// Slip39Error when the secret, the pass phrase or the scheme is not allowed.
    static std::vector<std::vector<SecretString>> split(std::span<const std::uint8_t> masterSecret,
                                                        const Scheme& scheme,
                                                        std::string_view passphrase,
                                                        const RandomSource& random);
    /// The master secret of a set of mnemonics. Throws Slip39Error with the reason the set is
    /// rejected. A wrong pass phrase is not detectable: it yields a different secret.
    static SecureBytes combine(const std::vector<SecretString>& mnemonics,
                               std::string_view passphrase);

    /// Throws Slip39Error unless every character is printable ASCII (32..126).
    static void requirePrintable(std::string_view passphrase);

  private:
    static void validate(std::span<const std::uint8_t> masterSecret, const Scheme& scheme,
                         std::string_view passphrase);
};

}  // namespace quillvex
