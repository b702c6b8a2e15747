#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "slip39/Slip39.h"
#include "slip39/Slip39Error.h"

namespace quillvex::slip39test {

/// The message of the Slip39Error that `call` raises, or "(no error)".
template <typename Call>
std::string failureOf(Call&& call) {
    try {
        call();
    } catch (const Slip39Error& error) {
        return error.what();
    }
    return "(no error)";
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

inline std::vector<std::string> wordsOf(std::string_view mnemonic) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t space; (space = mnemonic.find(' ', start)) != std::string_view::npos;
         start = space + 1) {
        words.emplace_back(mnemonic.substr(start, space - start));
    }
    words.emplace_back(mnemonic.substr(start));
    return words;
}

/// Plain texts (vectors, hand-made cases) as the secret texts the combiners take.
inline std::vector<SecretString> secretsOf(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

inline std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

/// The secure generator of the application, in the form the sharing code takes.
inline Slip39::RandomSource secureRandom() {
    return [](std::size_t count) { return SecureBytes(CryptoEngine().randomBytes(count)); };
}

}  // namespace quillvex::slip39test
