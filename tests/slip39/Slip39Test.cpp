// Two-level sharing through mnemonics: schemes round-trip, and what split and combine refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Slip39TestSupport.h"
#include "slip39/Slip39.h"
#include "slip39/Slip39Error.h"
#include "slip39/Slip39Mnemonic.h"

namespace quillvex {
namespace {

using slip39test::failureOf;

using slip39test::secureRandom;
using slip39test::toHex;
using slip39test::wordsOf;
using ::testing::StrEq;

constexpr std::string_view kPassphrase = "correct horse";
const std::string kNotPrintable =
    "The passphrase must contain only printable ASCII characters (code points 32-126).";

/// The mnemonics of `count` groups starting at `firstGroup`, and from each the threshold number
/// of members starting at `firstMember` (wrapping around).
std::vector<SecretString> pick(const std::vector<std::vector<SecretString>>& mnemonics,
                              const Slip39::Scheme& scheme, int firstGroup, int firstMember) {
    std::vector<SecretString> picked;
    const int groupCount = static_cast<int>(scheme.groups.size());
    // Takes exactly the threshold number of groups, wrapping at the end: with 2 of 3 groups and
    // firstGroup 2, these are groups 2 and 0.
    for (int g = 0; g < scheme.groupThreshold; ++g) {
        const int group = (firstGroup + g) % groupCount;
        const auto& members = scheme.groups[group];
        for (int m = 0; m < members.memberThreshold; ++m) {
            // For a 2 of 3 group and firstMember 2 this takes members 2 and 0. As the threshold
            // does not exceed the member count, no member is picked twice.
            picked.push_back(mnemonics[group][(firstMember + m) % members.memberCount]);
        }
    }
    return picked;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only. The secret length is in bytes.
struct SchemeCase {
    std::string name;
    std::size_t secretLength;
    Slip39::Scheme scheme;
};

class Slip39SchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(Slip39SchemeTest, EveryQualifyingSubsetRebuildsTheSecret) {
    const auto& [name, secretLength, scheme] = GetParam();
    const SecureBytes secret = secureRandom()(secretLength);
    const auto mnemonics = Slip39::split(secret.span(), scheme, kPassphrase, secureRandom());

    // Sizes are checked with ASSERT before anything is indexed, here and for each group below,
    // because a short result would otherwise be read out of bounds.
    ASSERT_EQ(mnemonics.size(), scheme.groups.size());
    const auto first = Slip39Mnemonic::decode(mnemonics[0][0]);
    for (std::size_t g = 0; g < mnemonics.size(); ++g) {
        ASSERT_EQ(mnemonics[g].size(), static_cast<std::size_t>(scheme.groups[g].memberCount));
        for (std::size_t m = 0; m < mnemonics[g].size(); ++m) {
            const auto share = Slip39Mnemonic::decode(mnemonics[g][m]);
            // All shares are compared with the first one of group 0, which stands for the whole
            // split.
            EXPECT_TRUE(share.sameSplit(first));
            EXPECT_EQ(share.extendable, scheme.extendable);
            EXPECT_EQ(share.iterationExponent, scheme.iterationExponent);
            EXPECT_EQ(share.groupIndex, static_cast<int>(g));
            EXPECT_EQ(share.memberIndex, static_cast<int>(m));
            EXPECT_EQ(share.memberThreshold, scheme.groups[g].memberThreshold);
        }
    }
    const int groupCount = static_cast<int>(scheme.groups.size());
    // The subsets are runs of neighbouring groups and members, one from each starting group and
    // from member 0 or 1. A group with a single member wraps back to that member.
    for (int firstGroup = 0; firstGroup < groupCount; ++firstGroup) {
        for (int firstMember : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "groups from " << firstGroup << ", members from " << firstMember);
            const auto picked = pick(mnemonics, scheme, firstGroup, firstMember);
            EXPECT_EQ(toHex(Slip39::combine(picked, kPassphrase).span()), toHex(secret.span()));
        }
    }
}

// A scheme lists the group threshold, then a member threshold and count for each group, then the
// extendable flag and the iteration exponent. The lengths are bytes and the names give bits: 18
// bytes are the 144 of TwoOfThree144.
INSTANTIATE_TEST_SUITE_P(
    Schemes, Slip39SchemeTest,
    ::testing::Values(
        SchemeCase{"SingleShare128", 16, {1, {{1, 1}}, false, 0}},
        SchemeCase{"TwoOfThree144", 18, {1, {{2, 3}}, false, 0}},
        SchemeCase{"TwoOfThreeGroups256", 32, {2, {{1, 1}, {2, 3}, {3, 5}}, true, 1}},
        SchemeCase{"AllOfSixteen512", 64, {1, {{16, 16}}, false, 0}},
        SchemeCase{"ThreeOfFourGroups", 32, {3, {{2, 2}, {1, 1}, {2, 4}, {4, 5}}, false, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(Slip39Test, SplitRefusesWhatTheFormatCannotCarry) {
    struct Case {
        std::string name;
        std::size_t secretLength;
        Slip39::Scheme scheme;
        std::string passphrase;
        std::string reason;
    };
    // A valid scheme for the rows about secrets and passphrases, so that only the field under test
    // can be refused.
    const Slip39::Scheme ok{1, {{2, 3}}, false, 0};
    // Values sit close to the limits: 14 bytes is even but too short, 17 is long enough but odd,
    // and 0x7F is 127, one past the last printable character. The two bytes of the non-ASCII row
    // are negative where char is signed, so they may fail the lower bound instead of the upper
    // one.
    const std::vector<Case> cases = {
        {"short secret", 14, ok, "", "The length of the master secret must be at least 128 bits."},
        {"odd secret", 17, ok, "",
         "The length of the master secret in bytes must be an even number."},
        {"control character", 16, ok, "tab\there", kNotPrintable},
        {"delete character", 16, ok, "del\x7f", kNotPrintable},
        {"non-ASCII", 16, ok, "caf\xc3\xa9", kNotPrintable},
        {"group threshold",
         16,
         {3, {{1, 1}, {2, 3}}, false, 0},
         "",
         "The requested group threshold must not exceed the number of groups."},
        {"no group threshold",
         16,
         {0, {{1, 1}}, false, 0},
         "",
         "The requested threshold must be a positive integer."},
        {"one of many",
         16,
         {1, {{1, 3}}, false, 0},
         "",
         "Creating multiple member shares with member threshold 1 is not allowed. Use 1-of-1 "
         "member sharing instead."},
        {"member threshold",
         16,
         {1, {{4, 3}}, false, 0},
         "",
         "The requested threshold must not exceed the number of shares."},
        {"member count",
         16,
         {1, {{2, 17}}, false, 0},
         "",
         "The number of shares must not exceed 16."},
        {"iteration exponent",
         16,
         {1, {{2, 3}}, false, 16},
         "",
         "The iteration exponent must be between 0 and 15."},
    };
    for (const auto& c : cases) {
        // The content of the secret does not matter, as each row has to be refused whatever the
        // bytes are.
        const SecureBytes secret(c.secretLength);
        EXPECT_THAT(failureOf([&] {
                        Slip39::split(secret.span(), c.scheme, c.passphrase, secureRandom());
                    }),
                    StrEq(c.reason))
            << c.name;
    }
}

TEST(Slip39Test, PrintableAsciiPassphraseIsAccepted) {
    std::string everyPrintable;
    // The counter ends at 127, which a signed char can still hold; a bound of 127 could never be
    // passed in that type.
    for (char c = 32; c <= 126; ++c) everyPrintable += c;
    EXPECT_NO_THROW(Slip39::requirePrintable(everyPrintable));
    // An empty passphrase is valid: it has no character that could be out of range.
    EXPECT_NO_THROW(Slip39::requirePrintable(""));
}

// The split is made once for the whole suite and shared by its tests, so they may only read it; a
// change in one test would reach the others.
class Slip39CombineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The secret has to exist first, because the split below reads its bytes.
        secret_ = new SecureBytes(secureRandom()(32));
        // Two of three groups: 1 of 1, 2 of 3, 2 of 2.
        mnemonics_ = new std::vector<std::vector<SecretString>>(Slip39::split(
            secret_->span(), {2, {{1, 1}, {2, 3}, {2, 2}}, false, 0}, kPassphrase, secureRandom()));
    }
    // The suite owns both objects through plain pointers, so they are freed here, after its last
    // test.
    static void TearDownTestSuite() {
        delete secret_;
        delete mnemonics_;
    }
    // Group and member count from 0, while the error messages count groups from 1: share(1, 0)
    // belongs to "group 2". The reference stays valid until the suite is torn down.
    static const SecretString& share(int group, int member) { return (*mnemonics_)[group][member]; }

    static SecureBytes* secret_;
    static std::vector<std::vector<SecretString>>* mnemonics_;
};

SecureBytes* Slip39CombineTest::secret_ = nullptr;
std::vector<std::vector<SecretString>>* Slip39CombineTest::mnemonics_ = nullptr;

TEST_F(Slip39CombineTest, RefusesSetsOfTheWrongShape) {
    // Two groups are required and exactly two are accepted. In the last row the second copy of
    // share(2, 1) does not count, so group 3 is reported with 1 mnemonic although it was given
    // two.
    const std::vector<std::pair<std::vector<SecretString>, std::string>> cases = {
        {{}, "The list of mnemonics is empty."},
        {{share(0, 0)},
         "Insufficient number of mnemonic groups. The required number of groups is 2."},
        {{share(0, 0), share(1, 0), share(1, 1), share(2, 0), share(2, 1)},
         "Wrong number of mnemonic groups. Expected 2 groups, but 3 were provided."},
        {{share(0, 0), share(1, 0), share(1, 1), share(1, 2)},
         "Wrong number of mnemonics. Expected 2 mnemonics of group 2, but 3 were provided."},
        {{share(0, 0), share(2, 1), share(2, 1)},
         "Wrong number of mnemonics. Expected 2 mnemonics of group 3, but 1 were provided."},
    };
    for (const auto& [mnemonics, reason] : cases) {
        EXPECT_THAT(failureOf([&] { Slip39::combine(mnemonics, kPassphrase); }), StrEq(reason))
            << mnemonics.size() << " mnemonics";
    }
}

TEST_F(Slip39CombineTest, RepeatedMnemonicCountsOnce) {
    // Without the repeat this is one mnemonic of the first group and two of the second, just what
    // the scheme asks for. Counting the copy would give the first group 2 instead of 1 and lead to
    // a refusal. The groups are also interleaved, so order must not matter.
    const std::vector<SecretString> picked = {share(1, 2), share(0, 0), share(1, 0), share(0, 0)};
    EXPECT_TRUE(Slip39::combine(picked, kPassphrase) == *secret_);
}

TEST_F(Slip39CombineTest, OtherPassphraseGivesAnotherSecretWithoutError) {
    const std::vector<SecretString> picked = {share(2, 0), share(2, 1), share(0, 0)};
    // Only a trailing space is added, so the passphrase must be used as given and not trimmed. The
    // result has the right length but other bytes, and nothing signals the mistake.
    const SecureBytes other = Slip39::combine(picked, "correct horse ");
    EXPECT_EQ(other.size(), secret_->size());
    EXPECT_FALSE(other == *secret_);
}

}  // namespace
}  // namespace quillvex
