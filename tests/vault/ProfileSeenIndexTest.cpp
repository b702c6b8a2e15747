/*
 * Checks how a profile remembers the newest index it has seen of its vault. ProfileSeenIndex keeps
 * the record in the PreferencesStore, so it outlives the object and can be read through another
 * store on the same prefs.json. The record counts only while the profile's vault path is the one
 * it was made for.
 */
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/ProfileSeenIndex.h"

namespace quillvex {
namespace {

class ProfileSeenIndexTest : public ::testing::Test {
  protected:
    // Must be declared before the preferences, whose initialiser already uses its path.
    TempDir dir;
    std::shared_ptr<PreferencesStore> preferences = std::make_shared<PreferencesStore>(
        dir.path() / "prefs.json", testSecretProtector(dir.path()));
};

TEST_F(ProfileSeenIndexTest, RemembersTheNewestIndexOfTheProfilesVaultOnly) {
    preferences->setText(prefkeys::kVaultPath, "/home/me/My Vault");
    ProfileSeenIndex memory(preferences);
    EXPECT_EQ(memory.newest(), std::nullopt);
    memory.remember({42, "rev-42"});
    // Read back as another process of the same profile reads it.
    EXPECT_EQ(ProfileSeenIndex(std::make_shared<PreferencesStore>(dir.path() / "prefs.json",
                                                                  testSecretProtector(dir.path())))
                  .newest(),
              (SeenIndexMemory::Seen{42, "rev-42"}));

    // Another vault of the profile has been seen by nobody yet.
    preferences->setText(prefkeys::kVaultPath, "/home/me/Other");
    // The path change hides the record without deleting it, as 42 comes back below.
    EXPECT_EQ(memory.newest(), std::nullopt);
    preferences->setText(prefkeys::kVaultPath, "/home/me/My Vault");
    EXPECT_EQ(memory.newest(), (SeenIndexMemory::Seen{42, "rev-42"}));

    memory.forget();
    EXPECT_EQ(memory.newest(), std::nullopt);
}

TEST_F(ProfileSeenIndexTest, AnUnreadableRecordCountsAsNothingSeen) {
    preferences->setText(prefkeys::kVaultPath, "/v");
    // A usable record has a number, a revision and the current vault path. These texts lack parts,
    // have a bad or negative number, or name another path.
    for (const char* text : {"", "12", "x rev /v", "12 rev /elsewhere", "-3 rev /v"}) {
        preferences->setText(prefkeys::kVaultIndexSeen, text);
        EXPECT_EQ(ProfileSeenIndex(preferences).newest(), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quillvex
