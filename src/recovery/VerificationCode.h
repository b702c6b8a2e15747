#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/Bytes.h"

namespace quillvex {

/// Draws the six-digit e-mail verification code, uniform over 100000..999999.
class VerificationCode {
  public:
    static constexpr std::uint32_t kLowest = 100000;
    static constexpr std::uint32_t kHighest = 999999;

    /// Source of random bytes: the CSPRNG in the application, a script in tests.
    using RandomBytes = std::function<Bytes(std::size_t)>;

    explicit VerificationCode(RandomBytes randomBytes);

    /// The decimal text of a fresh code. Draws that would bias the result are thrown away
    /// and drawn again, so every code is equally likely.
    std::string draw() const;

  private:
    RandomBytes randomBytes_;
};

}  // namespace quillvex
