/*
 * Shares a secret byte by byte: each byte position has its own polynomial, and a share holds the
 * values of all of them at one x. split fixes the polynomials with threshold points and computes
 * the remaining shares through interpolate. recover uses the same function to read back the secret
 * and digest points, then checks one against the other. A threshold of 1 skips all this and has no
 * digest.
 */
#include "slip39/Shamir.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "slip39/Gf256.h"
#include "slip39/Slip39Constants.h"
#include "slip39/Slip39Error.h"

namespace quillvex {

void Shamir::requireValid(int threshold, int count) {
    if (threshold < 1) throw Slip39Error("The requested threshold must be a positive integer.");
    // With threshold at least 1, this also rules out a count of zero or less.
    if (threshold > count) {
        throw Slip39Error("The requested threshold must not exceed the number of shares.");
    }
    if (count > slip39::kMaxShareCount) {
        throw Slip39Error("The number of shares must not exceed " +
                          std::to_string(slip39::kMaxShareCount) + ".");
    }
}

std::vector<Shamir::Share> Shamir::split(int threshold, int count, const SecureBytes& secret,
                                         const RandomSource& random) {
    requireValid(threshold, count);
    // The digest share is as long as the secret and begins with the digest; a shorter secret would
    // make the unsigned subtraction below wrap around.
    if (secret.size() < slip39::kDigestLength) {
        throw Slip39Error("The secret is too short to be shared.");
    }

    std::vector<Share> shares;
    // A polynomial of degree 0 is constant, so each share is the secret itself.
    if (threshold == 1) {
        for (int i = 0; i < count; ++i) shares.push_back({static_cast<std::uint8_t>(i), secret});
        return shares;
    }

    // threshold - 2 random points, the digest point and the secret point fix the polynomial.
    const int randomCount = threshold - 2;
    // For threshold 3 and count 5, share 0 is random; the base then has x = 0, 254 and 255, and
    // shares 1 to 4 are computed from it. For threshold 2 there are no random shares and all are
    // computed.
    for (int i = 0; i < randomCount; ++i) {
        shares.push_back({static_cast<std::uint8_t>(i), random(secret.size())});
    }
    // A 16-byte secret takes 12 random bytes here, which follow the 4 digest bytes in the digest
    // share.
    const SecureBytes randomPart = random(secret.size() - slip39::kDigestLength);
    SecureBytes digestShare(secret.size());
    const SecureBytes check = digest(randomPart, secret);
    std::memcpy(digestShare.data(), check.data(), slip39::kDigestLength);
    std::memcpy(digestShare.data() + slip39::kDigestLength, randomPart.data(), randomPart.size());

    // A separate list, because shares grows in the loop below and is handed out, while the base
    // must stay at threshold points and contains the secret.
    std::vector<Share> base = shares;
    base.push_back({slip39::kDigestIndex, std::move(digestShare)});
    base.push_back({slip39::kSecretIndex, secret});
    for (int i = randomCount; i < count; ++i) {
        const auto x = static_cast<std::uint8_t>(i);
        shares.push_back({x, interpolate(base, x)});
    }
    return shares;
}

// threshold only tells whether there is a digest to check; it is not compared with the number of
// shares, so the caller must pass the right number.
SecureBytes Shamir::recover(int threshold, const std::vector<Share>& shares) {
    if (shares.empty()) throw Slip39Error("The set of shares is empty.");
    if (threshold == 1) return shares.front().value;

    SecureBytes secret = interpolate(shares, slip39::kSecretIndex);
    const SecureBytes digestShare = interpolate(shares, slip39::kDigestIndex);
    const SecureBytes randomPart(digestShare.data() + slip39::kDigestLength,
                                 digestShare.size() - slip39::kDigestLength);
    const SecureBytes expected = digest(randomPart, secret);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how
    // much of the digest matched.
    if (CRYPTO_memcmp(expected.data(), digestShare.data(), slip39::kDigestLength) != 0) {
        throw Slip39Error("Invalid digest of the shared secret.");
    }
    return secret;
}

// shares must not be empty, as front() is read below; recover checks this and the base in split
// has at least two points.
SecureBytes Shamir::interpolate(const std::vector<Share>& shares, std::uint8_t x) {
    std::set<std::uint8_t> xs;
    for (const auto& share : shares) xs.insert(share.x);
    // The basis loop skips equal x values, so a duplicate would give a wrong result instead of an
    // error if it got past this test.
    if (xs.size() != shares.size()) {
        throw Slip39Error("Invalid set of shares. Share indices must be unique.");
    }
    const std::size_t length = shares.front().value.size();
    for (const auto& share : shares) {
        if (share.value.size() != length) {
            throw Slip39Error("Invalid set of shares. All share values must have the same length.");
        }
    }
    // A point already among the shares needs no computing, and going on would ask Gf256::log for
    // the logarithm of zero, which throws.
    for (const auto& share : shares) {
        if (share.x == x) return share.value;
    }

    // Lagrange basis at x in log form: sum over j != i of log(x - x_j) - log(x_i - x_j);
    // subtraction in GF(256) is XOR, and no difference is zero as x and all x_j are distinct.
    SecureBytes result(length);
    for (const auto& share : shares) {
        int basisLog = 0;
        for (const auto& other : shares) {
            if (other.x == share.x) continue;
            // With shares at x = 1 and 2 read at 0, the first gets log 2 - log 3 = 25 - 1 = 24 and
            // the second log 1 - log 3 = -1. Sums may be negative or above 254, since Gf256::exp
            // reduces them.
            basisLog += Gf256::log(x ^ other.x) - Gf256::log(share.x ^ other.x);
        }
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t y = share.value[i];
            // A zero byte adds nothing to the sum and has no logarithm, so it is skipped.
            if (y != 0) result[i] ^= Gf256::exp(Gf256::log(y) + basisLog);
        }
    }
    return result;
}

// The random part is the HMAC key and the secret is the message; only the first bytes of the
// 32-byte result are kept. split and recover must pass them in the same roles for the digests to
// match.
SecureBytes Shamir::digest(const SecureBytes& randomPart, const SecureBytes& secret) {
    SecureBytes mac(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t kEmptyKey = 0;
    const std::uint8_t* key = randomPart.empty() ? &kEmptyKey : randomPart.data();
    if (!HMAC(EVP_sha256(), key, static_cast<int>(randomPart.size()), secret.data(), secret.size(),
              mac.data(), &length)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return SecureBytes(mac.data(), slip39::kDigestLength);
}

}  // namespace quillvex
