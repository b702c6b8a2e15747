/*
 * Checks that sealing, opening and tag checking in pieces agree with CryptoEngine, which handles a
 * whole box at once. Three helpers feed a box or plaintext to BlobSealer, BlobOpener or
 * BlobTagCheck, cut at the lengths they are given, and the tests compare the outcome with
 * CryptoEngine's own seal and open. A box is laid out as nonce, tag, ciphertext, so the helpers
 * skip kSealOverhead bytes to reach the ciphertext. The tag is settled in the last step, which is
 * why decrypted bytes count for nothing until finish() has succeeded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "crypto/BlobSealer.h"
#include "crypto/CryptoEngine.h"

namespace quillvex {
namespace {

Bytes patterned(std::size_t length) {
    Bytes bytes(length);
    // The value wraps at 256: index 0 gives 7, index 8 gives 255 and index 9 gives 30.
    // Neighbouring 16-byte blocks therefore differ, and bytes taken from the wrong block nearby do
    // not pass unnoticed.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

/// Seals `plaintext` cut into `pieces` and lays the result out as one box.
Bytes sealInPieces(const SecureBytes& key, const Bytes& plaintext,
                   const std::vector<std::size_t>& pieces) {
    BlobSealer sealer(key);
    // The size is known in advance because the ciphertext is as long as the plaintext; only the
    // nonce and the tag are added.
    Bytes box(CryptoEngine::kSealOverhead + plaintext.size());
    std::copy(sealer.nonce().begin(), sealer.nonce().end(), box.begin());
    std::size_t at = 0;
    for (const auto piece : pieces) {
        sealer.encrypt(std::span(plaintext).subspan(at, piece),
                       box.data() + CryptoEngine::kSealOverhead + at);
        at += piece;
    }
    EXPECT_EQ(sealer.plaintextLength(), at);
    // The tag depends on all the ciphertext, so it is written last, into the gap left for it
    // between nonce and ciphertext.
    const auto tag = sealer.finish();
    std::copy(tag.begin(), tag.end(), box.begin() + CryptoEngine::kNonceLength);
    return box;
}

/// Opens `box` cut into `pieces`; none when the tag does not match.
std::optional<Bytes> openInPieces(const SecureBytes& key, const Bytes& box,
                                  const std::vector<std::size_t>& pieces) {
    BlobOpener opener(key, box);
    Bytes plaintext(box.size() - CryptoEngine::kSealOverhead);
    std::size_t at = 0;
    for (const auto piece : pieces) {
        opener.decrypt(std::span(box).subspan(CryptoEngine::kSealOverhead + at, piece),
                       plaintext.data() + at);
        at += piece;
    }
    // The buffer already holds decrypted bytes at this point, but they are handed out only if the
    // tag matches.
    if (!opener.finish()) return std::nullopt;
    return plaintext;
}

/// Checks `box`'s tag without decrypting, fed in `pieces`.
bool tagMatchesInPieces(const SecureBytes& key, const Bytes& box,
                        const std::vector<std::size_t>& pieces) {
    BlobTagCheck check(key, box);
    std::size_t at = 0;
    for (const auto piece : pieces) {
        // The pieces need not cover the whole box. Bytes left out are missing from the tag
        // computation, and the check then fails.
        check.update(std::span(box).subspan(CryptoEngine::kSealOverhead + at, piece));
        at += piece;
    }
    return check.matches();
}

// One way of cutting a plaintext. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct SplitCase {
    const char* name;
    std::vector<std::size_t> pieces;  // lengths of the pieces, in order
};

class BlobSealerSplitTest : public ::testing::TestWithParam<SplitCase> {};

// However the plaintext is cut into pieces, the sealer makes one ordinary sealed box that
// CryptoEngine::open accepts, and the opener opens an ordinary box cut the same way.
TEST_P(BlobSealerSplitTest, PiecesMakeAndOpenOrdinaryBoxes) {
    const auto& split = GetParam();
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const std::size_t total =
        std::accumulate(split.pieces.begin(), split.pieces.end(), std::size_t{0});
    const Bytes plaintext = patterned(total);

    const Bytes box = sealInPieces(key, plaintext, split.pieces);
    ASSERT_EQ(box.size(), CryptoEngine::kSealOverhead + total);
    EXPECT_EQ(crypto.open(box, key), plaintext);
    // Two empty ranges compare as equal, so for an empty plaintext this check would fail without
    // meaning anything.
    if (total > 0) {
        EXPECT_FALSE(std::equal(plaintext.begin(), plaintext.end(),
                                box.begin() + CryptoEngine::kSealOverhead));
    }
    // The other direction starts from a box made by CryptoEngine, so an error shared by sealer and
    // opener cannot cancel itself out.
    EXPECT_EQ(openInPieces(key, crypto.seal(plaintext, key), split.pieces), plaintext);
    EXPECT_TRUE(tagMatchesInPieces(key, crypto.seal(plaintext, key), split.pieces));
}

// "Empty" makes no encrypt call at all, while "EmptyPieces" makes two of length zero.
// "OffBlockPieces" cuts at 15, 32 and 4128, so one cut falls inside a 16-byte block and the next
// ones on a block edge.
INSTANTIATE_TEST_SUITE_P(Splits, BlobSealerSplitTest,
                         ::testing::Values(SplitCase{"Empty", {}}, SplitCase{"EmptyPieces", {0, 0}},
                                           SplitCase{"OnePiece", {5000}},
                                           SplitCase{"UnevenPieces", {1, 65536, 3, 134461}},
                                           SplitCase{"OffBlockPieces", {15, 17, 4096, 1}},
                                           SplitCase{"OneBlock", {16}},
                                           SplitCase{"ShortOfABlock", {15}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlobSealerTest, EveryBoxGetsAFreshNonce) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(64);
    const Bytes a = sealInPieces(key, plaintext, {64});
    const Bytes b = sealInPieces(key, plaintext, {64});
    // Key and plaintext are the same for both boxes, and only the nonce bytes at the front are
    // compared.
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + CryptoEngine::kNonceLength, b.begin()));
}

TEST(BlobSealerTest, MisuseIsRefused) {
    CryptoEngine crypto;
    EXPECT_THROW(BlobSealer(SecureBytes(16)), std::invalid_argument);
    // The type of the exception tells the cases apart: a key of the wrong length is an
    // invalid_argument, a box too short to hold nonce and tag is a runtime_error.
    EXPECT_THROW(BlobOpener(SecureBytes(16), Bytes(28)), std::invalid_argument);
    EXPECT_THROW(BlobOpener(crypto.randomKey(), Bytes(27)), std::runtime_error);

    BlobSealer sealer(crypto.randomKey());
    // Finishing without any plaintext is allowed and makes the tag of an empty box. After that the
    // sealer is used up, and both another finish() and another encrypt() are refused.
    sealer.finish();
    EXPECT_THROW(sealer.finish(), std::logic_error);
    std::uint8_t out = 0;
    EXPECT_THROW(sealer.encrypt(patterned(1), &out), std::logic_error);
}

// A changed byte anywhere (nonce, tag, first, middle or last ciphertext byte) fails the tag,
// whether it is checked while decrypting or on its own.
TEST(BlobOpenerTest, AnyChangedByteFailsTheTag) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes box = crypto.seal(patterned(10000), key);
    for (const std::size_t at : {std::size_t{0}, CryptoEngine::kNonceLength,
                                 CryptoEngine::kSealOverhead, box.size() / 2, box.size() - 1}) {
        Bytes damaged = box;
        // XOR with a nonzero value is certain to change the byte, whatever random nonce or key
        // produced it.
        damaged[at] ^= 0x40;
        EXPECT_FALSE(openInPieces(key, damaged, {4000, 6000})) << "byte " << at;
        EXPECT_FALSE(tagMatchesInPieces(key, damaged, {4000, 6000})) << "byte " << at;
    }
    EXPECT_FALSE(openInPieces(crypto.randomKey(), box, {10000}));
    EXPECT_FALSE(tagMatchesInPieces(crypto.randomKey(), box, {10000}));
    EXPECT_FALSE(tagMatchesInPieces(key, box, {9999}));  // one byte short
}

// Decrypting from a block in the middle gives the same bytes as decrypting from the start,
// up to the last block.
TEST(BlobOpenerTest, DecryptsFromAnyBlock) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(1000);
    const Bytes box = crypto.seal(plaintext, key);
    // 1000 bytes make 62 full blocks and a rest of 8, so block 62 starts at byte 992 and covers
    // the short last block.
    for (const std::uint64_t block : {0u, 1u, 31u, 62u}) {
        auto opener = BlobOpener::fromBlock(key, box, block);
        const std::size_t from = block * 16;
        Bytes out(plaintext.size() - from);
        opener.decrypt(std::span(box).subspan(CryptoEngine::kSealOverhead + from), out.data());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plaintext.begin() + from)) << block;
        // An opener made by fromBlock() cannot vouch for the tag, even when it starts at block 0.
        // Whoever uses its output must have the tag checked in another way, for example with
        // BlobTagCheck.
        EXPECT_THROW(opener.finish(), std::logic_error);
    }
}

TEST(OpenInPlaceTest, PlaintextReplacesTheCiphertextInTheSameBuffer) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(70000);
    Bytes box = crypto.seal(plaintext, key);

    const auto opened = crypto.openInPlace(box, key);
    // The result is a view into the box, not a copy, so it is valid only as long as the box is
    // kept and not changed.
    EXPECT_EQ(opened.data(), box.data() + CryptoEngine::kSealOverhead);
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), plaintext.begin(), plaintext.end()));
}

TEST(OpenInPlaceTest, FailureLeavesNoDecryptedBytesBehind) {
    CryptoEngine crypto;
    const auto key = crypto.randomKey();
    const Bytes plaintext = patterned(4096);
    Bytes box = crypto.seal(plaintext, key);
    // The ciphertext is left intact on purpose: decrypting it would give the real plaintext, so
    // the zeros checked below show that the buffer was wiped.
    box[CryptoEngine::kNonceLength] ^= 1;  // the tag no longer matches

    EXPECT_THROW(crypto.openInPlace(box, key), AuthenticationError);
    const auto rest = std::span(box).subspan(CryptoEngine::kSealOverhead);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }));

    // One byte less than nonce and tag need: this must be refused before the length of the
    // ciphertext is worked out.
    Bytes shortBox(CryptoEngine::kSealOverhead - 1);
    EXPECT_THROW(crypto.openInPlace(shortBox, key), std::runtime_error);
}

}  // namespace
}  // namespace quillvex
