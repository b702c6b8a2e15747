/*
 * Checks the unlocked-vault view model by the exact sentences it shows, the folder it opens, the
 * phrases it joins for copying and the lock event it sends. Expected mount points are written out
 * as folders under /mnt/quillvex, the fixture's initial driveFolder. Each test gets its own
 * temporary preferences store, and build() connects a model to it through lambdas that also record
 * what the model asks for. Profile values are written before the model is built, and results are
 * read from the model or from the recording vectors.
 */
#include <gtest/gtest.h>

#include "app/PreferencesStore.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/ui/UnlockedVaultModel.h"

namespace quillvex {
namespace {

/// The view model over a real preferences store, so the profile's defaults are the ones the
/// application applies.
class UnlockedVaultModelTest : public ::testing::Test {
  protected:
    UnlockedVaultModelTest() { qtTestApp(); }

    // The lambdas capture this fixture, so the model must be gone before the fixture is. They look
    // at preferences and driveFolder at the time of the call, and what they record stays readable
    // after the model is destroyed.
    std::unique_ptr<UnlockedVaultModel> build() {
        UnlockedVaultModel::Services services;
        services.sendVaultEvent = [this](VaultEvent event) { sent.push_back(std::move(event)); };
        services.readProfile = [this] { return VaultProfileView::read(preferences); };
        services.driveFolder = [this](const std::string& letter) {
            askedFolderOf.push_back(letter);
            // Joins the parent folder with the letter's first character, dropping the colon: "V:"
            // gives /mnt/quillvex/V. Without a parent folder the answer is nullopt, not an empty
            // path.
            return driveFolder ? std::optional(*driveFolder / letter.substr(0, 1)) : std::nullopt;
        };
        services.openDrive = [this](const std::string& letter, const QUrl& folder) {
            opened.emplace_back(letter, folder);
        };
        return std::make_unique<UnlockedVaultModel>(std::move(services));
    }

    // Has to come before preferences, which takes its file path from dir while being constructed,
    // and which is then destroyed first.
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    std::optional<std::filesystem::path> driveFolder = std::filesystem::path("/mnt/quillvex");
    // Holds the letters in the order the model asked for them, as passed and before they are cut
    // to one character.
    std::vector<std::string> askedFolderOf;
    std::vector<VaultEvent> sent;
    std::vector<std::pair<std::string, QUrl>> opened;
};

TEST_F(UnlockedVaultModelTest, MountBoxAndStorageLineFollowTheProfile) {
    const std::string defaultPath = PreferencesStore::defaultVaultPath().string();
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        std::string mountedOn;
        std::string storageLine;
    };
    // The first two cases show that a missing and an empty vault_path both end at the default
    // path, and that a missing letter means Z. In the last one the storage type decides: the FTP
    // host is shown although vault_path is stored as well.
    const std::vector<Case> cases = {
        {"nothing stored",
         {},
         "Mounted on /mnt/quillvex/Z",
         "Files in /mnt/quillvex/Z are encrypted on " + defaultPath + " and synced in real-time."},
        {"empty vault path",
         {{"vault_path", ""}, {"drive_letter", "Q:"}},
         "Mounted on /mnt/quillvex/Q",
         "Files in /mnt/quillvex/Q are encrypted on " + defaultPath + " and synced in real-time."},
        {"local vault",
         {{"vault_path", "/srv/vault"}, {"vault_storage_type", "local"}},
         "Mounted on /mnt/quillvex/Z",
         "Files in /mnt/quillvex/Z are encrypted on /srv/vault and synced in real-time."},
        {"ftp vault",
         {{"vault_storage_type", "ftp"},
          {"ftp_host", "ftp.example.org"},
          {"vault_path", "/srv/x"},
          {"drive_letter", "V:"}},
         "Mounted on /mnt/quillvex/V",
         "Files in /mnt/quillvex/V are encrypted on remote FTP server ftp.example.org and "
         "synced in real-time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store lives for the whole test, so each case starts by removing the keys that any
        // case may set. Otherwise the "Q:" of the second case would still apply to the third,
        // which expects Z.
        for (const auto* key : {"vault_path", "drive_letter", "vault_storage_type", "ftp_host"})
            preferences.remove(key);
        for (const auto& [key, value] : c.stored) preferences.setText(key, value);
        // Earlier models left their letters here; without the clear, index 0 would still be the
        // letter of the first case.
        askedFolderOf.clear();

        const auto model = build();
        EXPECT_EQ(model->mountedOn().toStdString(), c.mountedOn);
        EXPECT_EQ(model->storageLine().toStdString(), c.storageLine);
        // The mount point shown is the one of the profile's letter.
        ASSERT_FALSE(askedFolderOf.empty());
        // Ties the letter the model asked about to the text it showed: for "V:" this rebuilds
        // "Mounted on /mnt/quillvex/V". The assertion above it keeps the index from reading an
        // empty vector.
        EXPECT_EQ("Mounted on /mnt/quillvex/" + askedFolderOf[0].substr(0, 1), c.mountedOn);
    }
}

TEST_F(UnlockedVaultModelTest, ExploreOpensTheDriveFolderOrNothing) {
    preferences.setText("drive_letter", "Q:");
    const auto model = build();
    EXPECT_EQ(model->exploreUrl(), QUrl::fromLocalFile("/mnt/quillvex/Q"));
    model->explore();
    ASSERT_EQ(opened.size(), 1u);
    // The letter is handed over with its colon, as the profile stores it, while the folder beside
    // it ends in the bare "Q".
    EXPECT_EQ(opened[0].first, "Q:");
    EXPECT_EQ(opened[0].second, QUrl::fromLocalFile("/mnt/quillvex/Q"));

    // Takes the folder away for the second model. Its URL must be empty and explore() must not
    // reach openDrive, so opened keeps the single entry from the first model.
    driveFolder.reset();
    const auto withoutFolder = build();
    EXPECT_TRUE(withoutFolder->exploreUrl().isEmpty());
    withoutFolder->explore();
    EXPECT_EQ(opened.size(), 1u) << "a drive without a folder opens nothing";
}

// The screens name the mount point as a shell would; with no folder, the letter stays.
TEST_F(UnlockedVaultModelTest, MountPointUnderTheHomeFolderIsWrittenWithATilde) {
    // The variable is shared by the whole process and is restored after the loop. Keep the check
    // inside the loop an EXPECT: a failing ASSERT would leave the test before HOME is put back.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/ada");
    struct Case {
        std::optional<std::filesystem::path> folder;
        std::string mountedOn;
    };
    // With HOME at /home/ada, the first folder is shortened to "~/Quillvex/Z". The second only
    // shares leading characters with it and must stay whole, which rules out a bare string-prefix
    // test. The third has no folder, so the letter with its colon is shown.
    for (const Case& c : {Case{"/home/ada/Quillvex", "Mounted on ~/Quillvex/Z"},
                          Case{"/home/adamant", "Mounted on /home/adamant/Z"},
                          Case{std::nullopt, "Mounted on Z:"}}) {
        driveFolder = c.folder;
        EXPECT_EQ(build()->mountedOn().toStdString(), c.mountedOn);
    }
    qputenv("HOME", savedHome);
}

TEST_F(UnlockedVaultModelTest, BackupPhrasesReplaceTheDeviceStatusAndCopyJoinedByEmptyLines) {
    const auto model = build();
    EXPECT_FALSE(model->showsBackupPhrases());
    EXPECT_EQ(model->deviceStatus(), "Untrusted");
    model->setDeviceTrusted(true);
    EXPECT_EQ(model->deviceStatus(), "Trusted");

    // Three phrases give two separators, each a double newline, and no newline at the end.
    model->setBackupPhrases({"academic acid acne", "academic acid ceramic", "academic agency"});
    EXPECT_TRUE(model->showsBackupPhrases());
    EXPECT_EQ(model->copyAllText(),
              "academic acid acne\n\nacademic acid ceramic\n\nacademic agency");

    model->setBackupPhrases({"only one"});
    EXPECT_EQ(model->copyAllText(), "only one");

    // A later unlock carries no phrases: the device status comes back.
    model->setBackupPhrases({});
    EXPECT_FALSE(model->showsBackupPhrases());
}

TEST_F(UnlockedVaultModelTest, LockSendsLockVault) {
    // The model is a temporary that is destroyed at the end of this statement. The event can still
    // be checked because it was moved into the fixture's sent vector.
    build()->lock();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<vaultevent::LockVault>(sent[0]));
}

}  // namespace
}  // namespace quillvex
