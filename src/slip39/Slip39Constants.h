#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Fixed parameters of the SLIP-0039 share format.
namespace quillvex::slip39 {

inline constexpr int kRadixBits = 10;  // bits per word; the word list has 1024 words
inline constexpr int kIdentifierBits = 15;
inline constexpr int kIterationExponentBits = 4;
inline constexpr int kIdExpWords = 2;   // identifier, extendable flag, iteration exponent
inline constexpr int kHeaderWords = 4;  // the above plus group and member parameters
inline constexpr int kChecksumWords = 3;
inline constexpr int kMinStrengthBits = 128;
inline constexpr int kMinMnemonicWords =
    kHeaderWords + (kMinStrengthBits + kRadixBits - 1) / kRadixBits + kChecksumWords;
inline constexpr int kMaxShareCount = 16;  // group and member indices are 4 bits

// x coordinates of the two points every threshold > 1 polynomial is built through.
inline constexpr std::uint8_t kDigestIndex = 254;
inline constexpr std::uint8_t kSecretIndex = 255;
inline constexpr std::size_t kDigestLength = 4;

inline constexpr int kBaseIterationCount = 10000;
inline constexpr int kRoundCount = 4;

inline constexpr std::string_view kCustomization = "shamir";
inline constexpr std::string_view kCustomizationExtendable = "shamir_extendable";

}  // namespace quillvex::slip39
