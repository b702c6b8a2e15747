/*
 * Checks the chunked blob format: fixed vectors, telling chunked blobs from single boxes, and
 * refusal of blobs whose chunks were changed or moved. ChunkedBlobSealer collects appended
 * plaintext into chunks and writes a header followed by the sealed chunks, each with its own
 * 16-byte tag; finish() writes the last one. Opening goes through openSealedBlobInPlace, which
 * takes both formats and throws if anything does not match. Each chunk is bound to its number and
 * to a flag that marks the last chunk, and the final test checks this on ChunkedBlobCipher
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/ChunkedBlobCipher.h"
#include "crypto/CryptoEngine.h"
#include "crypto/Hex.h"
#include "crypto/SealedBlob.h"

namespace quillvex {
namespace {

// The bytes 0 to 31, a fixed key, since the vectors can be reproduced only if nothing in them is
// random.
SecureBytes fixedKey() {
    SecureBytes key(32);
    std::iota(key.begin(), key.end(), std::uint8_t{0});
    return key;
}

Bytes range(std::uint8_t first, std::size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes plaintextOf(std::size_t length) {
    Bytes bytes(length);
    // 251 does not divide the chunk sizes, so chunks start with different bytes: with 4096-byte
    // chunks the first starts with 0 and the second with 80. Swapped or repeated chunks cannot
    // give the same plaintext.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

/// Seals with the vectors' salt and nonce prefix, fed in pieces of `piece` bytes.
Bytes sealFixed(const Bytes& plaintext, std::size_t piece, unsigned shift = 16) {
    ChunkedBlobSealer sealer(
        ChunkedBlobCipher::withNonce(fixedKey(), range(0x10, 16), range(0xA0, 7), shift));
    Bytes out;
    // A piece must be at least 1, or the loop would not advance. An empty plaintext skips the
    // loop, and finish() alone writes the header and one empty chunk.
    for (std::size_t at = 0; at < plaintext.size(); at += piece) {
        sealer.append(std::span(plaintext).subspan(at, std::min(piece, plaintext.size() - at)),
                      out);
    }
    sealer.finish(out);
    return out;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

Bytes openWhole(Bytes blob, const SecureBytes& key) {
    // The blob is opened inside its own buffer, so it is taken by value to keep the caller's copy
    // intact, and the plaintext is copied out before that buffer goes away.
    const auto plaintext = openSealedBlobInPlace(CryptoEngine(), key, blob);
    return Bytes(plaintext.begin(), plaintext.end());
}

// The vectors of docs/blob-format.md, as scripts/blob_vectors.py computes them.
struct Vector {
    std::size_t length;
    // Header of 48 bytes, plaintext, and 16 bytes for each chunk. For 200000 bytes there are four
    // chunks of up to 65536, so 48 + 200000 + 64 = 200112. A length of exactly 65536 stays one
    // chunk, with no empty one after it.
    std::uint64_t sealedLength;
    const char* sha256;
    const char* lastTag;
};

TEST(ChunkedBlobCipherTest, MatchesThePublishedVectorsHoweverThePlaintextIsCut) {
    const Vector vectors[] = {
        {0, 64, "6853cfc1d0811ca15509284fb7db8d56986c9460c600d76203384ca1ae845a2c",
         "bf4e797544e0a772df0fe313d79f0ef2"},
        {1, 65, "4f33088a4e8780db07a074b2bede5213e87b7813b9d33d5f1c75af0c098a48a8",
         "e7c3ad83aee5fc4006b00f00e4db5c22"},
        {65535, 65599, "9250ba9c3d42ef66ab01ec986f069febaca52ccca7db4baaf3716249310216ed",
         "30ea04c559d157942a2ad4c6f457c6a0"},
        {65536, 65600, "22dc602e4f13fa995605a4a19b75e8fba61fcc025ec4eb6425e8b92552cac79a",
         "266e5511614d2e16e1e7085a1ead7782"},
        {65537, 65617, "ca2887e313b728dd2edcd3322a18eec89f3854294921fd688cb5db1929fe31ea",
         "6685f36c28b3b1a254856cb4b6786e9e"},
        {200000, 200112, "3a53bb87cb601abe60581c26ca8c9924bfe09008e1bba2426e4082fbb796b83e",
         "27b16fb857ad2ca317212dc9ca6ef122"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.length);
        const Bytes plaintext = plaintextOf(vector.length);
        // 1000 does not divide the chunk size, so chunks fill up across calls; 65536 matches it
        // exactly; 1 MiB passes each whole plaintext in one call.
        for (const std::size_t piece :
             {std::size_t{1000}, std::size_t{65536}, std::size_t{1} << 20}) {
            const Bytes blob = sealFixed(plaintext, piece);
            ASSERT_EQ(blob.size(), vector.sealedLength);
            EXPECT_EQ(blob.size(), ChunkedBlobLayout::sealedLength(vector.length, 65536));
            EXPECT_EQ(hexOf(CryptoEngine::sha256(blob)), vector.sha256);
            EXPECT_EQ(hexOf(std::span(blob).last(16)), vector.lastTag);
            EXPECT_EQ(openWhole(blob, fixedKey()), plaintext);
        }
    }
    // The first 48 bytes are the same here and in the next vector: the header depends on key,
    // salt, prefix and chunk size, but not on the plaintext or its length.
    EXPECT_EQ(hexOf(sealFixed({}, 1)),
              "5156585354524d0110101112131415161718191a1b1c1d1e1fa0a1a2a3a4a5a66d9a91d6019852f9"
              "d4fd04ecaa0bc8cdbf4e797544e0a772df0fe313d79f0ef2");
    EXPECT_EQ(hexOf(sealFixed(plaintextOf(1), 1)),
              "5156585354524d0110101112131415161718191a1b1c1d1e1fa0a1a2a3a4a5a66d9a91d6019852f9"
              "d4fd04ecaa0bc8cd5fe7c3ad83aee5fc4006b00f00e4db5c22");
}

TEST(ChunkedBlobCipherTest, TellsChunkedBlobsFromSingleBoxesByTheirHeader) {
    const SecureBytes key = CryptoEngine().randomKey();
    const Bytes chunked = sealChunkedBlob(key, plaintextOf(5000));
    // The header can be recognised only with the right key. A mismatch gives an empty result, not
    // an exception, so that a caller can go on to treat the blob as a single box.
    EXPECT_TRUE(ChunkedBlobCipher::fromHeader(key, chunked).has_value());
    // Another vault's key, an old single box, and a header with a changed chunk size.
    EXPECT_FALSE(ChunkedBlobCipher::fromHeader(CryptoEngine().randomKey(), chunked));
    EXPECT_FALSE(ChunkedBlobCipher::fromHeader(key, CryptoEngine().seal(plaintextOf(5000), key)));
    Bytes resized = chunked;
    // Byte 8 holds the chunk size as a power of two, so 12 would mean 4096 bytes.
    resized[8] = 12;
    EXPECT_FALSE(ChunkedBlobCipher::fromHeader(key, resized));
    // Old boxes, even one whose nonce happens to start with the magic, still open.
    Bytes old = CryptoEngine().seal(plaintextOf(5000), key);
    EXPECT_EQ(openWhole(old, key), plaintextOf(5000));
    Bytes lookalike = chunked;
    // At 100 bytes the 48-byte header is still whole, but only 52 bytes of the first chunk are
    // left, too few to match its tag.
    lookalike.resize(100);
    EXPECT_THROW(openWhole(lookalike, key), std::runtime_error);
}

// A blob of three 4 KiB chunks (the last one short) changed as an attacker with the storage
// could: each change makes the whole open fail.
TEST(ChunkedBlobCipherTest, RefusesEveryReorderingCutOrChangeOfChunks) {
    const SecureBytes key = CryptoEngine().randomKey();
    // The shift of 12 gives 4096-byte chunks, which keeps the three-chunk blob small.
    ChunkedBlobSealer sealer(ChunkedBlobCipher::create(key, 12));
    Bytes blob;
    sealer.append(plaintextOf(4096 * 2 + 100), blob);
    sealer.finish(blob);
    const std::size_t header = ChunkedBlobCipher::kHeaderLength;
    const std::size_t sealedChunk = 4096 + 16;
    // Cuts n bytes from the start of sealed chunk i. Chunk 1 starts at 48 + 4112 = 4160 and chunk
    // 2 at 8272; the last is 100 + 16 = 116 bytes long.
    const auto chunkAt = [&](const Bytes& b, std::size_t i, std::size_t n) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(header + i * sealedChunk),
                     b.begin() + static_cast<std::ptrdiff_t>(header + i * sealedChunk + n));
    };
    const Bytes head(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(header));
    const auto join = [&](std::vector<Bytes> parts) {
        Bytes joined = head;
        for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
        return joined;
    };
    const Bytes c0 = chunkAt(blob, 0, sealedChunk), c1 = chunkAt(blob, 1, sealedChunk),
                c2 = chunkAt(blob, 2, 116);
    // Shows that the cutting and joining are exact and that the unchanged blob opens, so each
    // failure below comes from the change alone.
    ASSERT_EQ(join({c0, c1, c2}), blob);
    ASSERT_EQ(openWhole(blob, key), plaintextOf(4096 * 2 + 100));

    struct Case {
        const char* name;
        Bytes blob;
    };
    Bytes flipped = blob;
    flipped[header + sealedChunk + 5] ^= 1;
    Bytes flippedTag = blob;
    flippedTag.back() ^= 0x80;
    Bytes flippedHeader = blob;
    flippedHeader[12] ^= 1;
    Bytes cut = blob;
    cut.pop_back();
    // In the cases that drop, swap or repeat chunks, every chunk is an unaltered one with a valid
    // tag of its own. They fail because a chunk opens only at the place, and with the last-chunk
    // flag, it was sealed for.
    const std::vector<Case> cases = {
        {"a flipped byte in a chunk", flipped},
        {"a flipped bit in the last tag", flippedTag},
        {"a flipped byte in the header", flippedHeader},
        {"two chunks swapped", join({c1, c0, c2})},
        {"the last chunk dropped", join({c0, c1})},
        {"a chunk duplicated", join({c0, c0, c1, c2})},
        {"a chunk appended", join({c0, c1, c2, c2})},
        {"a byte cut off", cut},
        {"another blob's last chunk",
         join({c0, c1, chunkAt(sealChunkedBlob(key, plaintextOf(100)), 0, 116)})},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        EXPECT_THROW(openWhole(change.blob, key), std::runtime_error);
    }
}

TEST(ChunkedBlobCipherTest, OpensEachChunkAloneOnlyUnderItsNumberAndFlag) {
    const SecureBytes key = CryptoEngine().randomKey();
    auto cipher = ChunkedBlobCipher::create(key, 12);
    const Bytes plain = plaintextOf(4096);
    Bytes sealed(4096 + 16);
    cipher.seal(3, false, plain, sealed.data());
    // Filled with 0xEE so that the zeros expected after a failed open must have been written by
    // that call.
    Bytes out(4096, 0xEE);
    EXPECT_FALSE(cipher.open(3, true, sealed, out.data()));
    EXPECT_EQ(out, Bytes(4096, 0));  // nothing of a chunk that did not open is left
    EXPECT_FALSE(cipher.open(4, false, sealed, out.data()));
    // Opening succeeds after two refusals, so a failed attempt changes neither the cipher nor the
    // sealed bytes.
    ASSERT_TRUE(cipher.open(3, false, sealed, out.data()));
    EXPECT_EQ(out, plain);
    // A chunk that is not marked as last must be full; 10 bytes in place of 4096 are refused.
    EXPECT_THROW(cipher.seal(0, false, std::span(plain).first(10), sealed.data()),
                 std::invalid_argument);
}

}  // namespace
}  // namespace quillvex
