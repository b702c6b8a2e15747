#pragma once

#include <string>
#include <string_view>

#include "crypto/SecretString.h"
#include "slip39/Slip39Share.h"

namespace quillvex {

/// The text form of a share: lower-case words of the SLIP-0039 list separated by single
/// spaces — two words of identifier, extendable flag and iteration exponent, two words of
/// group and member parameters, the share value left-padded with zero bits to whole words,
/// and three RS1024 checksum words.
class Slip39Mnemonic {
  public:
    static SecretString encode(const Slip39Share& share);
    /// Decodes a mnemonic; upper-case letters are accepted, and the words must be separated by
    /// exactly one space. Throws Slip39Error with the reason the mnemonic is rejected.
    static Slip39Share decode(std::string_view mnemonic);
};

}  // namespace quillvex
