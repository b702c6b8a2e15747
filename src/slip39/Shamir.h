#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "crypto/SecureBytes.h"

namespace quillvex {

/// Shamir's secret sharing over GF(256) as SLIP-0039 does it: every polynomial of degree
/// t - 1 goes through the secret at x = 255 and through a digest share at x = 254 whose first
/// four bytes authenticate the secret, so a wrong set of shares is detected on recovery.
class Shamir {
  public:
    struct Share {
        std::uint8_t x = 0;
        SecureBytes value;
    };
    /// Fresh secure random bytes.
    using RandomSource = std::function<SecureBytes(std::size_t)>;

    /// Throws Slip39Error unless 1 <= threshold <= count <= 16.
    static void requireValid(int threshold, int count);
    /// `count` shares of `secret`, any `threshold` of which recover it (x = 0..count-1).
    static std::vector<Share> split(int threshold, int count, const SecureBytes& secret,
                                    const RandomSource& random);
    /// The secret from exactly `threshold` shares, with its digest checked when threshold > 1.
    static SecureBytes recover(int threshold, const std::vector<Share>& shares);
    /// The value at `x` of the polynomial through `shares` (Lagrange interpolation).
    static SecureBytes interpolate(const std::vector<Share>& shares, std::uint8_t x);

  private:
    static SecureBytes digest(const SecureBytes& randomPart, const SecureBytes& secret);
};

}  // namespace quillvex
