// The building blocks of SLIP-0039: field arithmetic, the RS1024 checksum, the word list,
// the mnemonic codec, Shamir sharing with its digest, and the Feistel cipher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Slip39TestSupport.h"
#include "slip39/Gf256.h"
#include "slip39/Rs1024.h"
#include "slip39/Shamir.h"
#include "slip39/Slip39Cipher.h"
#include "slip39/Slip39Error.h"
#include "slip39/Slip39Mnemonic.h"
#include "slip39/Slip39Wordlist.h"

namespace quillvex {
namespace {

using slip39test::failureOf;

using slip39test::joinWords;
using slip39test::secureRandom;
using slip39test::toHex;
using slip39test::wordsOf;
using ::testing::HasSubstr;
using ::testing::StrEq;

// Published vector "Valid mnemonic without sharing (128 bits)".
constexpr std::string_view kPublishedMnemonic =
    "duckling enlarge academic academic agency result length solution fridge kidney coal piece "
    "deal husband erode duke ajar critical decision keyboard";

// The result of indexOf() is dereferenced unchecked, so each word passed in must be in the list;
// an unknown word would be undefined behaviour, not a test failure.
std::vector<std::uint16_t> indicesOf(std::string_view mnemonic) {
    std::vector<std::uint16_t> indices;
    for (const auto& word : wordsOf(mnemonic)) indices.push_back(*Slip39Wordlist::indexOf(word));
    return indices;
}

// Shift-and-add multiplication modulo the Rijndael polynomial, independent of the tables.
std::uint8_t slowMultiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    // Held in a type wider than a byte, so that the bit shifted out at 0x100 can still be seen and
    // reduced.
    unsigned shifted = a;
    // Each set bit of b adds, by XOR, a copy of a shifted to that bit's place. For 0x80 times 2
    // the first pass adds nothing and doubles 0x80 to 0x100, which is reduced to 0x1B; the second
    // pass adds that, so the product is 0x1B.
    for (; b; b >>= 1) {
        if (b & 1) product ^= shifted;
        shifted <<= 1;
        if (shifted & 0x100) shifted ^= 0x11B;
    }
    return static_cast<std::uint8_t>(product);
}

TEST(Gf256Test, TablesAgreeWithPolynomialArithmeticForEveryPair) {
    // The loop counters are int because a std::uint8_t counter would wrap from 255 to 0 and never
    // reach 256.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const auto x = static_cast<std::uint8_t>(a);
            const auto y = static_cast<std::uint8_t>(b);
            ASSERT_EQ(Gf256::multiply(x, y), slowMultiply(x, y)) << a << " * " << b;
            // Dividing the product by y must give x back, also for x = 0. A zero divisor has no
            // inverse and is checked separately below.
            if (b) {
                ASSERT_EQ(Gf256::divide(Gf256::multiply(x, y), y), x) << a << " / " << b;
            }
        }
    }
    EXPECT_THROW(Gf256::divide(1, 0), std::domain_error);
}

TEST(Rs1024Test, PublishedMnemonicChecksumIsReproduced) {
    const auto indices = indicesOf(kPublishedMnemonic);
    EXPECT_TRUE(Rs1024::verify(indices, false));
    // The last three words are the checksum, so the data is the first 17 of the 20 words.
    // Computing the checksum over them must give exactly the three that were cut off.
    const std::span<const std::uint16_t> data(indices.data(), indices.size() - 3);
    const auto checksum = Rs1024::checksum(data, false);
    EXPECT_TRUE(std::equal(checksum.begin(), checksum.end(), indices.end() - 3));
    // The customisation string is part of the code: the other one rejects it.
    EXPECT_FALSE(Rs1024::verify(indices, true));
}

TEST(Rs1024Test, DetectsEveryChangeOfUpToThreeWords) {
    const auto good = indicesOf(kPublishedMnemonic);
    for (std::size_t i = 0; i < good.size(); ++i) {
        // Each flip is nonzero and fits in 10 bits, so the word really changes and its index stays
        // below 1024. Four flips at 20 positions give 80 changes of one word and 80 of three
        // words.
        for (const std::uint16_t flip : {1, 2, 512, 1023}) {
            auto one = good;
            one[i] ^= flip;
            ASSERT_FALSE(Rs1024::verify(one, false)) << "word " << i << " ^ " << flip;
            auto three = one;
            // With 20 words the positions i, i + 1 and i + 9 differ even after wrapping: i = 15
            // touches words 15, 16 and 4. If two of them met, the flips could cancel out and leave
            // a valid mnemonic.
            three[(i + 1) % good.size()] ^= 7;
            three[(i + 9) % good.size()] ^= flip;
            ASSERT_FALSE(Rs1024::verify(three, false)) << "words around " << i;
        }
    }
}

TEST(Slip39WordlistTest, EmbeddedTableEqualsTheStandardList) {
    // The directory macro must expand to a string literal, because it is joined to the literal
    // after it by the compiler.
    const std::string path = QUILLVEX_TEST_DATA_DIR "/slip39/wordlist.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "SLIP-0039 word list not found at " << path;
    std::vector<std::string> standard;
    for (std::string word; in >> word;) standard.push_back(word);
    // Checked with ASSERT because the loop below indexes the vector by the table's size; a shorter
    // file would be read past its end.
    ASSERT_EQ(standard.size(), Slip39Wordlist::kSize);
    for (std::uint16_t i = 0; i < Slip39Wordlist::kSize; ++i) {
        ASSERT_EQ(Slip39Wordlist::word(i), standard[i]) << i;
        ASSERT_EQ(Slip39Wordlist::indexOf(standard[i]), i) << standard[i];
    }
}

TEST(Slip39WordlistTest, LooksUpExactWordsOnly) {
    // A prefix, a longer word, a capital and a leading space all miss. The lookup itself folds no
    // case, so text in capitals has to be lowered before it gets here.
    for (const std::string_view notAWord : {"", "acad", "academicx", "Academic", " academic"}) {
        EXPECT_FALSE(Slip39Wordlist::indexOf(notAWord).has_value()) << '"' << notAWord << '"';
    }
    EXPECT_EQ(Slip39Wordlist::indexOf("academic"), 0);
    EXPECT_EQ(Slip39Wordlist::indexOf("zero"), 1023);
    EXPECT_THROW(Slip39Wordlist::word(1024), std::out_of_range);
}

// Share values of every padding the format allows (2, 6, 4 and 8 bits) and extreme headers.
TEST(Slip39MnemonicTest, EncodeDecodeRoundTripsHeaderAndValue) {
    struct Case {
        std::size_t valueLength;
        std::size_t wordCount;
        Slip39Share header;
    };
    // Every row has seven words besides the value. 16 bytes are 128 bits, which need 13 words of
    // 10 bits and leave 2 bits of padding, so 20 words in all; 64 bytes are 512 bits, which need
    // 52 words with 8 bits of padding, so 59.
    const std::vector<Case> cases = {
        {16, 20, {0, false, 0, 0, 1, 1, 0, 1, {}}},
        {18, 22, {0x7FFF, true, 15, 15, 16, 16, 15, 16, {}}},
        {32, 33, {0x1234, false, 3, 1, 2, 3, 7, 5, {}}},
        {64, 59, {0x4000, true, 1, 2, 3, 4, 5, 6, {}}},
    };
    for (const auto& c : cases) {
        Slip39Share share = c.header;
        share.value = secureRandom()(c.valueLength);
        const SecretString text = Slip39Mnemonic::encode(share);
        SCOPED_TRACE(c.valueLength);
        EXPECT_EQ(wordsOf(text).size(), c.wordCount);
        const Slip39Share decoded = Slip39Mnemonic::decode(text);
        EXPECT_EQ(decoded, share);
        // Compares the bytes themselves as well, so the round trip does not rest on the equality
        // operator of the share alone.
        EXPECT_EQ(toHex(decoded.value.span()), toHex(share.value.span()));
    }
}

TEST(Slip39MnemonicTest, AcceptsAnyLetterCaseButOnlySingleSpaces) {
    const Slip39Share reference = Slip39Mnemonic::decode(kPublishedMnemonic);
    std::string upper(kPublishedMnemonic);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Slip39Mnemonic::decode(upper), reference);
    std::string mixed(kPublishedMnemonic);
    mixed[0] = 'D';
    mixed[10] = 'N';
    EXPECT_EQ(Slip39Mnemonic::decode(mixed), reference);

    auto words = wordsOf(kPublishedMnemonic);
    // Position 9 is the start of the second word, just after the space that follows "duckling", so
    // the insertion makes a double space.
    const std::string doubled = joinWords(words).insert(9, " ");
    const std::string leading = " " + std::string(kPublishedMnemonic);
    const std::string trailing = std::string(kPublishedMnemonic) + " ";
    words[5] = "resultt";
    const std::string unknown = joinWords(words);
    // Extra spaces get the same message as a misspelt word, so a caller cannot tell the two apart
    // by the text.
    for (const auto& bad : {doubled, leading, trailing, unknown}) {
        EXPECT_THAT(failureOf([&] { Slip39Mnemonic::decode(bad); }),
                    StrEq("Invalid mnemonic word."))
            << bad;
    }
}

TEST(Slip39MnemonicTest, RejectsLengthsNoShareValueCanHave) {
    Slip39Share share;
    share.value = secureRandom()(32);
    const auto words = wordsOf(Slip39Mnemonic::encode(share));
    // 32 and 34 words would carry 250 or 270 value bits: more than 8 bits of padding.
    for (const std::size_t count : {std::size_t{32}, std::size_t{34}}) {
        // Words are cut off or padded with a word from the list, so no unknown word can cause the
        // refusal. The checksum no longer fits either, apart from a rare chance, so the length has
        // to be checked before it.
        auto resized = words;
        resized.resize(count, "academic");
        EXPECT_THAT(failureOf([&] { Slip39Mnemonic::decode(joinWords(resized)); }),
                    StrEq("Invalid mnemonic length."));
    }
    auto shortened = words;
    // Below 20 words a different, longer message applies, even though 19 is also a length that no
    // share has.
    shortened.resize(19);
    EXPECT_THAT(failureOf([&] { Slip39Mnemonic::decode(joinWords(shortened)); }),
                StrEq("Invalid mnemonic length. The length of each mnemonic must be at least 20 "
                      "words."));
}

TEST(ShamirTest, AnyThresholdSubsetRecoversTheSecret) {
    const SecureBytes secret = secureRandom()(32);
    const auto shares = Shamir::split(3, 5, secret, secureRandom());
    ASSERT_EQ(shares.size(), 5u);
    // a < b < c visits each of the 10 ways to choose three of five shares once. They are handed
    // over as c, a, b, so recovery must not depend on ascending order.
    for (int a = 0; a < 5; ++a) {
        for (int b = a + 1; b < 5; ++b) {
            for (int c = b + 1; c < 5; ++c) {
                const SecureBytes recovered = Shamir::recover(3, {shares[c], shares[a], shares[b]});
                ASSERT_TRUE(recovered == secret) << a << b << c;
            }
        }
    }
    // Fewer than the threshold give another polynomial, whose digest does not match.
    EXPECT_THAT(failureOf([&] {
                    Shamir::recover(3, {shares[0], shares[1]});
                }),
                StrEq("Invalid digest of the shared secret."));
}

TEST(ShamirTest, AlteredShareFailsTheDigest) {
    const SecureBytes secret = secureRandom()(16);
    auto shares = Shamir::split(2, 3, secret, secureRandom());
    // Both shares are needed at threshold 2, so one flipped bit in either of them changes the
    // interpolated result.
    shares[1].value[7] ^= 0x40;
    EXPECT_THAT(failureOf([&] {
                    Shamir::recover(2, {shares[0], shares[1]});
                }),
                StrEq("Invalid digest of the shared secret."));
}

TEST(ShamirTest, ThresholdOneSharesAreTheSecretItself) {
    const SecureBytes secret = secureRandom()(16);
    // With threshold 1 the sharing polynomial is a constant, so the share is the secret in plain
    // form and protects nothing by itself.
    for (const auto& share : Shamir::split(1, 1, secret, secureRandom())) {
        EXPECT_TRUE(share.value == secret);
    }
}

TEST(ShamirTest, RejectsImpossibleThresholdsAndCounts) {
    const SecureBytes secret(16);
    // Each row breaks one limit only, so the expected message does not depend on the order of the
    // checks.
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {0, 3, "The requested threshold must be a positive integer."},
        {4, 3, "The requested threshold must not exceed the number of shares."},
        {2, 17, "The number of shares must not exceed 16."},
    };
    for (const auto& [threshold, count, reason] : cases) {
        EXPECT_THAT(failureOf([&] { Shamir::split(threshold, count, secret, secureRandom()); }),
                    StrEq(reason))
            << threshold << " of " << count;
    }
}

TEST(ShamirTest, RejectsRepeatedIndicesAndUnequalLengths) {
    const SecureBytes secret = secureRandom()(16);
    // interpolate() is called directly below, so the refusals come from its own input checks and
    // not from the digest that recover() compares.
    auto shares = Shamir::split(2, 3, secret, secureRandom());
    EXPECT_THAT(failureOf([&] {
                    Shamir::interpolate({shares[0], shares[0]}, 255);
                }),
                HasSubstr("Share indices must be unique."));
    // The two shares keep different indices, so only the length, now 18 against 16 bytes, can be
    // at fault.
    shares[1].value.resize(18);
    EXPECT_THAT(failureOf([&] {
                    Shamir::interpolate({shares[0], shares[1]}, 255);
                }),
                HasSubstr("All share values must have the same length."));
}

TEST(Slip39CipherTest, DecryptInvertsEncryptAndTheIdentifierSaltsOnlyNonExtendableSets) {
    const SecureBytes secret = secureRandom()(32);
    for (const bool extendable : {false, true}) {
        for (const int exponent : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "extendable " << extendable << ", e " << exponent);
            // Both identifiers fit in 15 bits and the other parameters are equal, so any
            // difference between the two ciphertexts comes from the identifier.
            const Slip39Cipher::Parameters first{0x0123, extendable, exponent};
            const Slip39Cipher::Parameters second{0x7654, extendable, exponent};
            const SecureBytes encrypted = Slip39Cipher::encrypt(secret.span(), "pass", first);
            EXPECT_FALSE(encrypted == secret);
            EXPECT_TRUE(Slip39Cipher::decrypt(encrypted.span(), "pass", first) == secret);
            // A wrong passphrase raises no error here; it simply decrypts to other bytes.
            EXPECT_FALSE(Slip39Cipher::decrypt(encrypted.span(), "Pass", first) == secret);
            const bool sameForOtherIdentifier =
                Slip39Cipher::encrypt(secret.span(), "pass", second) == encrypted;
            // An extendable set must encrypt to the same bytes under either identifier, a
            // non-extendable one to different bytes, so the comparison has to equal the flag
            // itself.
            EXPECT_EQ(sameForOtherIdentifier, extendable);
        }
    }
}

}  // namespace
}  // namespace quillvex
