// The master key's SLIP-0039 share layout: one group of all the factor shares (N of N) and
// one group of three backup mnemonics (2 of 3); either group alone rebuilds the key.
#include <openssl/crypto.h>

#include <algorithm>

#include "crypto/CryptoEngine.h"
#include "slip39/Slip39.h"

namespace quillvex {
namespace {

constexpr int kMinLevel = 1;  // password only
constexpr int kMaxLevel = 4;  // password, fingerprint, face, voice
constexpr Slip39::Group kBackupGroup{2, 3};

}  // namespace

std::vector<SecretString> CryptoEngine::splitMasterKey(const SecureBytes& key, int level) const {
    const int factors = std::clamp(level, kMinLevel, kMaxLevel);
    const Slip39::Scheme scheme{
        .groupThreshold = 1,
        .groups = {{factors, factors}, kBackupGroup},
        .extendable = false,
        .iterationExponent = 0,
    };
    const auto random = [this](std::size_t count) {
        Bytes bytes = randomBytes(count);
        SecureBytes secure(bytes);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return secure;
    };
    // Factor shares first (password, fingerprint, face, voice), then the backups.
    std::vector<SecretString> mnemonics;
    for (auto& group : Slip39::split(key.span(), scheme, slip39Passphrase(), random)) {
        std::ranges::move(group, std::back_inserter(mnemonics));
    }
    return mnemonics;
}

SecureBytes CryptoEngine::combineShares(const std::vector<SecretString>& mnemonics) const {
    return Slip39::combine(mnemonics, slip39Passphrase());
}

}  // namespace quillvex
