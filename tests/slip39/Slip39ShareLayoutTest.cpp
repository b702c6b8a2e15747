// The master key's shares: N factor mnemonics (all needed) then three backup mnemonics (any
// two), made and combined by CryptoEngine with the build's pass phrase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Slip39TestSupport.h"
#include "crypto/CryptoEngine.h"
#include "slip39/Slip39.h"
#include "slip39/Slip39Error.h"
#include "slip39/Slip39Mnemonic.h"
#include "slip39/Slip39Wordlist.h"

namespace quillvex {
namespace {

using slip39test::joinWords;
using slip39test::wordsOf;
using ::testing::HasSubstr;
using ::testing::StrEq;

// Only Slip39Error is turned into text; another exception type escapes and fails the test. The
// closing text matches none of the expected messages, so a missing refusal shows up as a mismatch.
std::string failureOf(const CryptoEngine& crypto, const std::vector<SecretString>& mnemonics) {
    try {
        crypto.combineShares(mnemonics);
    } catch (const Slip39Error& error) {
        return error.what();
    }
    return "(no error)";
}

// Keeps the given order, so tests can also shuffle shares. Positions are not range-checked, and an
// empty list yields an empty set.
std::vector<SecretString> at(const std::vector<SecretString>& mnemonics, std::vector<int> positions) {
    std::vector<SecretString> picked;
    for (const int p : positions) picked.push_back(mnemonics[p]);
    return picked;
}

class Slip39ShareLayoutTest : public ::testing::Test {
  protected:
    // Must stay declared before key, whose initialiser calls it: members are built in order of
    // declaration. Each test gets a new fixture and so a new key.
    CryptoEngine crypto;
    SecureBytes key = crypto.randomKey();
};

TEST_F(Slip39ShareLayoutTest, LevelIsClampedAndSharesFollowTheLayout) {
    // Requests below 1 count as 1 and those above 4 as 4. Level 2 thus gives 2 factor shares plus
    // 3 backups, 5 mnemonics in all.
    const std::vector<std::pair<int, int>> levels = {{-3, 1}, {0, 1}, {1, 1}, {2, 2},
                                                     {3, 3},  {4, 4}, {7, 4}};
    for (const auto& [requested, factors] : levels) {
        SCOPED_TRACE(testing::Message() << "level " << requested);
        const auto mnemonics = crypto.splitMasterKey(key, requested);
        ASSERT_EQ(mnemonics.size(), static_cast<std::size_t>(factors + 3));
        const auto prefix = wordsOf(mnemonics[0]);
        for (std::size_t i = 0; i < mnemonics.size(); ++i) {
            const auto words = wordsOf(mnemonics[i]);
            ASSERT_EQ(words.size(), 33u);
            EXPECT_EQ(joinWords(words), std::string_view(mnemonics[i])) << "single spaces only";
            for (const auto& word : words) EXPECT_TRUE(Slip39Wordlist::indexOf(word)) << word;
            // The first two words are the same throughout one split; combining relies on this to
            // notice mnemonics of different splits.
            EXPECT_EQ(words[0], prefix[0]);
            EXPECT_EQ(words[1], prefix[1]);

            const Slip39Share share = Slip39Mnemonic::decode(mnemonics[i]);
            const bool factor = static_cast<int>(i) < factors;
            EXPECT_FALSE(share.extendable);
            EXPECT_EQ(share.iterationExponent, 0);
            EXPECT_EQ(share.groupThreshold, 1);
            EXPECT_EQ(share.groupCount, 2);
            EXPECT_EQ(share.groupIndex, factor ? 0 : 1);
            // Member numbers restart at 0 in the backup group: at level 2 the mnemonic at position
            // 3 is backup member 1.
            EXPECT_EQ(share.memberIndex,
                      factor ? static_cast<int>(i) : static_cast<int>(i) - factors);
            EXPECT_EQ(share.memberThreshold, factor ? factors : 2);
        }
        // All factor shares rebuild the key; one fewer does not.
        std::vector<SecretString> all(mnemonics.begin(), mnemonics.begin() + factors);
        EXPECT_TRUE(crypto.combineShares(all) == key);
        // At level 1, dropping the only factor share would leave an empty list, which is refused
        // with another message.
        if (factors > 1) {
            all.pop_back();
            EXPECT_THAT(failureOf(crypto, all), HasSubstr("Wrong number of mnemonics."));
        }
    }
}

TEST_F(Slip39ShareLayoutTest, FactorOrBackupSubsetsOfALevelFourSplit) {
    const auto mnemonics = crypto.splitMasterKey(key, 4);
    // Positions 0-3 are the factor shares, 4-6 the backup mnemonics.
    for (const auto& positions :
         std::vector<std::vector<int>>{{0, 1, 2, 3}, {3, 1, 0, 2}, {4, 5}, {4, 6}, {6, 5}}) {
        EXPECT_TRUE(crypto.combineShares(at(mnemonics, positions)) == key)
            << ::testing::PrintToString(positions);
    }
    // The counts must match exactly, so a third backup is refused just like a missing one. The
    // number of groups is checked first: positions 0 and 4 are incomplete in both groups, yet the
    // groups are what is reported. Messages number the groups from 1, while groupIndex starts at
    // 0.
    const std::vector<std::pair<std::vector<int>, std::string>> refused = {
        {{4}, "Wrong number of mnemonics. Expected 2 mnemonics of group 2, but 1 were provided."},
        {{4, 5, 6},
         "Wrong number of mnemonics. Expected 2 mnemonics of group 2, but 3 were provided."},
        {{0, 1, 2},
         "Wrong number of mnemonics. Expected 4 mnemonics of group 1, but 3 were provided."},
        {{0, 4}, "Wrong number of mnemonic groups. Expected 1 groups, but 2 were provided."},
        {{0, 1, 2, 3, 4, 5},
         "Wrong number of mnemonic groups. Expected 1 groups, but 2 were provided."},
        {{}, "The list of mnemonics is empty."},
    };
    for (const auto& [positions, reason] : refused) {
        EXPECT_THAT(failureOf(crypto, at(mnemonics, positions)), StrEq(reason))
            << ::testing::PrintToString(positions);
    }
}

TEST_F(Slip39ShareLayoutTest, EachSplitHasItsOwnIdentifierAndSplitsDoNotMix) {
    // A 15-bit identifier repeats between two splits once in 32768; four equal ones never occur.
    std::vector<std::vector<SecretString>> splits;
    std::set<std::uint16_t> identifiers;
    for (int i = 0; i < 4; ++i) {
        splits.push_back(crypto.splitMasterKey(key, 2));
        identifiers.insert(Slip39Mnemonic::decode(splits.back()[0]).identifier);
    }
    ASSERT_GT(identifiers.size(), 1u);
    // The split to compare with is searched for, not taken by position, because a particular pair
    // may share an identifier by chance. The ASSERT above guarantees that one differs.
    const auto other = std::ranges::find_if(splits, [&](const auto& split) {
        return Slip39Mnemonic::decode(split[0]).identifier !=
               Slip39Mnemonic::decode(splits[0][0]).identifier;
    });
    ASSERT_NE(other, splits.end());
    // The identifier is spread over the first two words, so a difference may lie in either one and
    // both are compared.
    EXPECT_NE(wordsOf(splits[0][0])[1] + wordsOf(splits[0][0])[0],
              wordsOf((*other)[0])[1] + wordsOf((*other)[0])[0]);
    // Positions 2 and 3 are two different backup members, and 0 and 1 below are both factor
    // shares. Either pair would be enough within one split, so only the mixing can cause the
    // refusal.
    EXPECT_THAT(failureOf(crypto, {splits[0][2], (*other)[3]}),
                HasSubstr("All mnemonics must begin with the same 2 words"));
    EXPECT_THAT(failureOf(crypto, {splits[0][0], (*other)[1]}),
                HasSubstr("All mnemonics must begin with the same 2 words"));
}

TEST_F(Slip39ShareLayoutTest, TextIsLowerCasedButSpacesMustBeSingle) {
    const auto mnemonics = crypto.splitMasterKey(key, 1);
    SecretString upper = mnemonics[1];
    // The lambda takes unsigned char so that std::toupper never receives a negative value.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // At level 1 position 0 is the only factor share, so 1 and 3 are two backups, here one in
    // capitals and one in lower case.
    EXPECT_TRUE(crypto.combineShares({upper, mnemonics[3]}) == key);

    SecretString doubled = mnemonics[2];
    doubled.insert(doubled.find(' '), 1, ' ');
    EXPECT_THAT(failureOf(crypto, {mnemonics[1], doubled}), StrEq("Invalid mnemonic word."));
}

TEST_F(Slip39ShareLayoutTest, AnotherPassphraseRebuildsOtherBytesWithoutError) {
    const auto mnemonics = crypto.splitMasterKey(key, 2);
    // The digest covers the shared data and not the pass phrase, so a wrong one still returns 32
    // bytes. A caller must not take the lack of an exception as proof that the key is right.
    const SecureBytes other = Slip39::combine({mnemonics[2], mnemonics[4]}, "another-pass-phrase");
    EXPECT_EQ(other.size(), 32u);
    EXPECT_FALSE(other == key);
    // The same two backups with the engine's own pass phrase give the key, which shows that
    // splitMasterKey() used that phrase.
    EXPECT_TRUE(Slip39::combine({mnemonics[2], mnemonics[4]}, CryptoEngine::slip39Passphrase()) ==
                key);
}

}  // namespace
}  // namespace quillvex
