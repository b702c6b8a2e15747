/*
 * Checks CryptoEngine, the Argon2id key derivation and the Base64 helpers against published
 * vectors, OpenSSL, libargon2 and their own round trips. The engine tests share a fixture holding
 * one CryptoEngine and one random key per test. Boxes come from seal() or are put together by
 * hand, then go through open(), which must return the plaintext or throw. The remaining tests need
 * no shared key and build what they use themselves.
 */
#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>

#include "crypto/Base64.h"
#include "crypto/CryptoEngine.h"
#include "slip39/Slip39TestSupport.h"

namespace quillvex {
namespace {

using slip39test::toHex;

// Turns each pair of hex digits into one byte: "b094" gives 0xb0 from i = 0 and 0x94 from i = 2.
// The bound i + 1 < size drops a last unpaired digit instead of reading past the end. Text that
// starts with no hex digit makes std::stoi throw.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

SecureBytes keyOf(std::string_view hex) { return SecureBytes(fromHex(hex)); }

class CryptoEngineTest : public ::testing::Test {
protected:
    // Must be declared before key: members are initialised in declaration order, and the
    // initialiser of key calls this engine.
    CryptoEngine crypto;
    // GoogleTest builds a new fixture for each test, so no test depends on a key another one used.
    SecureBytes key = crypto.randomKey();
};

// NIST GCM test case 16 (AES-256, 96-bit IV) without associated data, checked through
// open(): the box nonce | tag | ciphertext must decrypt to the published plaintext.
TEST_F(CryptoEngineTest, OpensPublishedGcmVector) {
    const auto testKey = keyOf("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const auto nonce = fromHex("cafebabefacedbaddecaf888");
    const auto plaintext = fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
        "b16aedf5aa0de657ba637b391aafd255");
    const auto ciphertext = fromHex(
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
        "c5f61e6393ba7a0abcc9f662898015ad");
    const auto tag = fromHex("b094dac5d93471bdec1a502270e3cc6c");
    // The tag goes in front of the ciphertext, although GCM yields it last. With these inputs the
    // box is 12 + 16 + 64 = 92 bytes.
    Bytes box = nonce;
    box.insert(box.end(), tag.begin(), tag.end());
    box.insert(box.end(), ciphertext.begin(), ciphertext.end());
    EXPECT_EQ(crypto.open(box, testKey), plaintext);
}

TEST_F(CryptoEngineTest, SealLayoutMatchesIndependentGcm) {
    const auto plaintext = toBytes("layout check");
    const auto box = crypto.seal(plaintext, key);
    // Fatal on purpose: the slices at offsets 12 and 28 below are valid only if the box has this
    // size. The 12-byte text gives 40 bytes: nonce 0-11, tag 12-27, ciphertext 28-39.
    ASSERT_EQ(box.size(), plaintext.size() + 28);
    // Re-encrypt with the box's nonce through OpenSSL directly: same ciphertext and tag.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // GCM adds no padding, so the ciphertext is exactly as long as the plaintext.
    Bytes ciphertext(plaintext.size());
    Bytes tag(16);
    int n = 0;
    // OpenSSL's default IV length for GCM is 12 bytes, so it reads just the nonce at the start of
    // the box.
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), box.data()), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, ciphertext.data(), &n, plaintext.data(), plaintext.size()), 1);
    // Writes no further bytes in GCM, but it completes the tag; asking for the tag before this
    // call fails.
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, ciphertext.data() + n, &n), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(Bytes(box.begin() + 12, box.begin() + 28), tag);
    EXPECT_EQ(Bytes(box.begin() + 28, box.end()), ciphertext);
}

// With no plaintext the box is only nonce and tag, 12 + 16 bytes. It is the smallest valid box,
// and opening it gives an empty result, not an error.
TEST_F(CryptoEngineTest, EmptyPlaintextSealsToTwentyEightBytes) {
    const auto box = crypto.seal(Bytes{}, key);
    EXPECT_EQ(box.size(), 28u);
    EXPECT_TRUE(crypto.open(box, key).empty());
}

TEST_F(CryptoEngineTest, ShortBoxIsRejected) {
    const auto box = crypto.seal(Bytes{}, key);
    try {
        // One byte less than the smallest box of 28. FAIL() is reached only if open() does not
        // throw.
        crypto.open(std::span(box).first(27), key);
        FAIL() << "27 bytes opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Encrypted data is too short");
    }
}

// Walks over nonce, tag and ciphertext alike: 28 + 6 = 34 bytes, so 272 boxes with one changed bit
// each. None may open.
TEST_F(CryptoEngineTest, EveryFlippedBitFailsAuthentication) {
    const auto box = crypto.seal(toBytes("tamper"), key);
    for (std::size_t bit = 0; bit < box.size() * 8; ++bit) {
        auto altered = box;
        // Bit 13, for example, is byte 1 and mask 1 << 5 = 0x20. The copy is taken anew in each
        // round, so changes do not add up.
        altered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_THROW(crypto.open(altered, key), AuthenticationError) << "bit " << bit;
    }
    // The unchanged box must also fail under a different key, with the same exception type as
    // altered data.
    EXPECT_THROW(crypto.open(box, crypto.randomKey()), AuthenticationError);
}

// Equal boxes here would mean a repeated nonce, since GCM is deterministic for a given key, nonce
// and plaintext. Repeating a nonce under one key breaks GCM's protection.
TEST_F(CryptoEngineTest, TwoSealsDifferAndBothOpen) {
    const auto plaintext = toBytes("same text");
    const auto a = crypto.seal(plaintext, key);
    const auto b = crypto.seal(plaintext, key);
    EXPECT_NE(a, b);
    EXPECT_EQ(crypto.open(a, key), plaintext);
    EXPECT_EQ(crypto.open(b, key), plaintext);
}

TEST_F(CryptoEngineTest, WrongKeyLengthNamesBothLengths) {
    // Covers an empty key, a length valid for AES-128 but not for AES-256, and the two lengths
    // next to 32.
    for (std::size_t length : {0u, 16u, 31u, 33u}) {
        SecureBytes shortKey(length);
        try {
            crypto.seal(toBytes("x"), shortKey);
            FAIL() << "sealed with a " << length << "-byte key";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            // For the 31-byte key the message must contain both "32" and "31", so the reader sees
            // the required and the given length.
            EXPECT_NE(message.find("32"), std::string::npos) << message;
            EXPECT_NE(message.find(std::to_string(length)), std::string::npos) << message;
        }
        // The inner seal() uses the valid key, so the exception expected here comes from open()
        // checking the length itself.
        EXPECT_THROW(crypto.open(crypto.seal(toBytes("x"), key), shortKey), std::invalid_argument);
    }
}

// RFC 9106 section 5.3: Argon2id with secret and associated data, through libargon2's
// full context, proves the library; our parameters are checked against the argon2 tool.
TEST(Argon2idTest, Rfc9106Vector) {
    // The inputs are repeated bytes: the parentheses select the count-and-value constructor, so
    // pwd is 32 bytes of 0x01.
    Bytes out(32), pwd(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    // The braces zero the fields not set below: without allocator callbacks libargon2 uses its own
    // allocation, and without flags it does not wipe the inputs.
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    ctx.pwd = pwd.data();
    ctx.pwdlen = 32;
    ctx.salt = salt.data();
    ctx.saltlen = 16;
    ctx.secret = secret.data();
    ctx.secretlen = 8;
    ctx.ad = ad.data();
    ctx.adlen = 12;
    ctx.t_cost = 3;
    // Counted in KiB. Argon2 needs at least 8 blocks of 1 KiB per lane, so 32 is the minimum for 4
    // lanes.
    ctx.m_cost = 32;
    // The lane count is part of the hash and changes the result; the thread count only affects how
    // it is computed.
    ctx.lanes = 4;
    ctx.threads = 4;
    ctx.version = ARGON2_VERSION_13;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    EXPECT_EQ(toHex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2idTest, OurParametersMatchArgon2Tool) {
    // echo -n "correct horse ☃" | argon2 quillvexsalt0001 -id -t 3 -k 32768 -p 2 -l 32 -r
    CryptoEngine crypto;
    // The escape is the snowman of the command above; both sides must hash its UTF-8 bytes. This
    // result fixes the parameters in deriveKey(): 3 passes, 32768 KiB, 2 lanes, 32 bytes. Changing
    // any of them breaks this test, and keys derived earlier could no longer be reproduced.
    const auto key = crypto.deriveKey("correct horse \u2603", toBytes("quillvexsalt0001"));
    EXPECT_EQ(toHex(key.span()), "5b5f4c26840328d96e07a91be40799b448c200a4d126cf79042d0ddc71d52550");
}

TEST(Argon2idTest, DerivationIsDeterministicAndSensitive) {
    CryptoEngine crypto;
    const auto salt = crypto.randomBytes(16);
    auto otherSalt = salt;
    // Changes a single bit in the last salt byte, so a derivation that ignored the end of the salt
    // would be noticed.
    otherSalt[15] ^= 1;
    const auto key = crypto.deriveKey("password", salt);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_TRUE(key == crypto.deriveKey("password", salt));
    EXPECT_FALSE(key == crypto.deriveKey("passwore", salt));
    EXPECT_FALSE(key == crypto.deriveKey("password", otherSalt));
    // A leading space counts: the password must not be trimmed before it is hashed.
    EXPECT_FALSE(key == crypto.deriveKey(" password", salt));
}

TEST(DeviceFingerprintTest, LayoutIsFourThreeThreeThreeHexDigits) {
    CryptoEngine crypto;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto label = crypto.makeDeviceFingerprint();
        // 4 + 3 + 3 + 3 digits and three dashes make 16 characters, which puts the dashes at 4, 8
        // and 12.
        ASSERT_EQ(label.size(), 16u);
        for (std::size_t p = 0; p < label.size(); ++p) {
            if (p == 4 || p == 8 || p == 12) {
                EXPECT_EQ(label[p], '-') << label;
            } else {
                EXPECT_NE(std::string("0123456789ABCDEF").find(label[p]), std::string::npos) << label;
            }
        }
        seen.insert(label);
    }
    // 13 hex digits allow 2^52 labels, so repeats among 200 are very unlikely; a constant or
    // narrow generator would fall far below this bound.
    EXPECT_GT(seen.size(), 190u);
}

TEST(Base64Test, RoundTripsAndRejectsMalformedText) {
    struct Case {
        std::string plain, encoded;
    };
    // The lengths cover all three padding cases: a remainder of one byte gives "==", two bytes
    // give "=", and a multiple of three gives none.
    for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(base64::encode(c.plain), c.encoded);
        EXPECT_EQ(toString(base64::decode(c.encoded)), c.plain);
    }
    // Decoding is strict: wrong length, missing, excess or misplaced padding, whitespace and the
    // URL-safe "-" are refused. So is "Zh==": its "h" is 33, binary 100001, and leaves a 1 in the
    // four unused bits, while the "g" of "Zg==" is 32 and leaves zeros.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zh==", "Zm9=Zm9v", "Zm-v", "====", "Zm 9"}) {
        EXPECT_THROW(base64::decode(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace quillvex
