/*
 * Checks that sealing a plaintext piece by piece gives a box that CryptoEngine::open accepts, and
 * that openInPlace decrypts inside the caller's own buffer. A sealer takes a key and a size hint,
 * is fed through append and ends with a single finish, which hands over the box. The layout
 * expected here is a nonce, then a tag, together kSealOverhead bytes, then a ciphertext as long as
 * the plaintext. Keys are random, so the checks compare round trips, sizes and positions, not
 * fixed bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "vault/crypto/BlobSealer.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {
namespace {

// Byte i is (i * 31 + 7) mod 256, so the run starts 7, 38, 69. As 31 is odd, it repeats only after
// 256 bytes, and a shift by less than that changes the content.
Bytes patterned(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

struct SplitCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    std::size_t expectedLength;       // the size hint given up front
    std::vector<std::size_t> pieces;  // lengths of the appended pieces, in order
};

class BlobSealerSplitTest : public ::testing::TestWithParam<SplitCase> {};

// However the plaintext is cut into pieces, and whatever the size hint said, the result is
// one ordinary sealed box that CryptoEngine::open accepts.
TEST_P(BlobSealerSplitTest, PiecesMakeOneBoxThatOpens) {
    const auto& split = GetParam();
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    // The size_t start value matters: accumulate adds in the type of that argument, and a plain 0
    // would add in int.
    const std::size_t total =
        std::accumulate(split.pieces.begin(), split.pieces.end(), std::size_t{0});
    const Bytes plaintext = patterned(total);

    BlobSealer sealer(key, split.expectedLength);
    std::size_t at = 0;
    // UnevenPieces, for example, is cut after bytes 1, 65537 and 65540 and ends at 200001.
    for (const auto piece : split.pieces) {
        sealer.append(std::span(plaintext).subspan(at, piece));
        at += piece;
    }
    EXPECT_EQ(sealer.plaintextLength(), total);
    const Bytes box = sealer.finish();
    ASSERT_EQ(box.size(), CryptoEngine::kSealOverhead + total);
    EXPECT_EQ(crypto.open(box, key), plaintext);
    // An empty range compares equal to anything, so the check that the plaintext was really
    // encrypted needs at least one byte.
    if (total > 0) {
        EXPECT_FALSE(std::equal(plaintext.begin(), plaintext.end(),
                                box.begin() + CryptoEngine::kSealOverhead));
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, BlobSealerSplitTest,
                         ::testing::Values(SplitCase{"Empty", 0, {}},
                                           SplitCase{"EmptyPieces", 0, {0, 0}},
                                           SplitCase{"OnePiece", 5000, {5000}},
                                           SplitCase{"UnevenPieces", 200001, {1, 65536, 3, 134461}},
                                           SplitCase{"MoreThanExpected", 10, {4096, 4096, 17}},
                                           SplitCase{"LessThanExpected", 1 << 20, {100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlobSealerTest, EveryBoxGetsAFreshNonce) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(64);
    BlobSealer first(key, plaintext.size());
    BlobSealer second(key, plaintext.size());
    first.append(plaintext);
    second.append(plaintext);
    const Bytes a = first.finish();
    const Bytes b = second.finish();
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + CryptoEngine::kNonceLength, b.begin()));
}

TEST(BlobSealerTest, MisuseIsRefused) {
    CryptoEngine crypto;
    EXPECT_THROW(BlobSealer(SecureBytes(16), 0), std::invalid_argument);

    BlobSealer sealer(crypto.randomKey(), 0);
    // Finishing with nothing appended is allowed; it is the finished state that makes both calls
    // below throw.
    sealer.finish();
    EXPECT_THROW(sealer.finish(), std::logic_error);
    EXPECT_THROW(sealer.append(patterned(1)), std::logic_error);
}

TEST(OpenInPlaceTest, PlaintextReplacesTheCiphertextInTheSameBuffer) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(70000);
    Bytes box = crypto.seal(plaintext, key);

    const auto opened = crypto.openInPlace(box, key);
    EXPECT_EQ(opened.data(), box.data() + CryptoEngine::kSealOverhead);
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), plaintext.begin(), plaintext.end()));
}

TEST(OpenInPlaceTest, FailureLeavesNoDecryptedBytesBehind) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(4096);
    Bytes box = crypto.seal(plaintext, key);
    box[CryptoEngine::kNonceLength] ^= 1;  // the tag no longer matches

    EXPECT_THROW(crypto.openInPlace(box, key), AuthenticationError);
    // A failed tag check has to leave zeros after the overhead, neither plaintext nor the old
    // ciphertext.
    const auto rest = std::span(box).subspan(CryptoEngine::kSealOverhead);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }));

    // One byte short of the overhead cannot hold a whole nonce and tag, and an unchecked size
    // minus overhead would wrap around.
    Bytes shortBox(CryptoEngine::kSealOverhead - 1);
    EXPECT_THROW(crypto.openInPlace(shortBox, key), std::runtime_error);
}

}  // namespace
}  // namespace quillvex
