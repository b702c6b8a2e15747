/*
 * Checks the view model behind the unlocked-vault screen: the mount and storage lines, the drive
 * it opens, the text it copies and the lock events it sends. The fixture gives each test its own
 * temporary preferences store and a set of service lambdas that answer from fixture members or
 * record their arguments. Tests set preferences or those members, run a model from build() and
 * read the recording vectors. Expected drive names in the profile cases come from shownDrive(), so
 * one table serves Windows and other platforms.
 */
#include <gtest/gtest.h>

#include "profile/PreferencesStore.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/ui/UnlockedVaultModel.h"

namespace quillvex {
namespace {

// The screens name the drive by its letter on Windows ("Z:", its root "Z:\\"), and by the
// folder it is mounted on (here under /mnt/quillvex) everywhere else.
#ifdef _WIN32
constexpr bool kDriveNamedByLetter = true;
#else
constexpr bool kDriveNamedByLetter = false;
#endif

struct ShownDrive {
    std::string name;
    std::string root;
};
// Takes the bare letter, without a colon. Name and root differ only on Windows: "Q" gives "Q:" and
// "Q:\", while elsewhere both are "/mnt/quillvex/Q". That prefix has to match the fixture's
// initial driveFolder, because the model's text is compared with it.
ShownDrive shownDrive(const std::string& letter) {
    if (kDriveNamedByLetter) return {letter + ":", letter + ":\\"};
    return {"/mnt/quillvex/" + letter, "/mnt/quillvex/" + letter};
}

/// The view model over a real preferences store, so the profile's defaults are the ones the
/// application applies.
class UnlockedVaultModelTest : public ::testing::Test {
  protected:
    UnlockedVaultModelTest() { qtTestApp(); }

    // Each service is a lambda over this fixture, so a model must not outlive the test that built
    // it. The lambdas read preferences, driveFolder and serverAddress when the model calls them,
    // not when build() runs.
    std::unique_ptr<UnlockedVaultModel> build() {
        UnlockedVaultModel::Services services;
        services.sendVaultEvent = [this](VaultEvent event) { sent.push_back(std::move(event)); };
        services.readProfile = [this] { return VaultProfileView::read(preferences); };
        services.driveFolder = [this](const std::string& letter) {
            askedFolderOf.push_back(letter);
            // Only the first character names the subfolder, so "Q:" gives /mnt/quillvex/Q. The
            // explicit std::optional is needed for the conditional to share a type with
            // std::nullopt.
            return driveFolder ? std::optional(*driveFolder / letter.substr(0, 1)) : std::nullopt;
        };
        services.openDrive = [this](const std::string& letter, const QUrl& folder) {
            opened.emplace_back(letter, folder);
        };
        services.serverAddress = [this] { return SecretString(serverAddress); };
        services.copyText = [this](const QString& text) { copied.push_back(text); };
        return std::make_unique<UnlockedVaultModel>(std::move(services));
    }

    // Must stay above preferences, whose initializer calls dir.path(). Members are destroyed in
    // reverse order, so the store goes before its folder does.
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    // Parent of the per-letter folders. Resetting it makes the driveFolder service answer that the
    // drive has no folder.
    std::optional<std::filesystem::path> driveFolder = std::filesystem::path("/mnt/quillvex");
    std::vector<std::string> askedFolderOf;
    std::vector<VaultEvent> sent;
    std::vector<std::pair<std::string, QUrl>> opened;
    // Empty means that no server runs; the copy test fills it in later.
    std::string serverAddress;
    std::vector<QString> copied;
};

TEST_F(UnlockedVaultModelTest, MountBoxAndStorageLineFollowTheProfile) {
    const std::string defaultPath = PreferencesStore::defaultVaultPath().string();
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        std::string letter;
        std::string storedOn;  // where the storage line says the files are encrypted
    };
    // An absent letter falls back to Z, and an absent or empty vault_path to the default path. The
    // FTP case also stores a vault_path, to show that the host is named and "/srv/x" is ignored.
    const std::vector<Case> cases = {
        {"nothing stored", {}, "Z", defaultPath},
        {"empty vault path", {{"vault_path", ""}, {"drive_letter", "Q:"}}, "Q", defaultPath},
        {"local vault", {{"vault_path", "/srv/vault"}, {"vault_storage_type", "local"}}, "Z",
         "/srv/vault"},
        {"ftp vault",
         {{"vault_storage_type", "ftp"},
          {"ftp_host", "ftp.example.org"},
          {"vault_path", "/srv/x"},
          {"drive_letter", "V:"}},
         "V",
         "remote FTP server ftp.example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so keys left by an earlier case would leak: the "Q:" of the
        // second case would replace the Z that the third one expects by default.
        for (const auto* key : {"vault_path", "drive_letter", "vault_storage_type", "ftp_host"})
            preferences.remove(key);
        for (const auto& [key, value] : c.stored) preferences.setText(key, value);
        // Drops the letters asked for by the previous case's model, so that index 0 below belongs
        // to this one.
        askedFolderOf.clear();

        const auto model = build();
        const ShownDrive drive = shownDrive(c.letter);
        EXPECT_EQ(model->mountedOn().toStdString(), "Mounted on " + drive.name);
        EXPECT_EQ(model->storageLine().toStdString(), "Files in " + drive.root +
                                                          " are encrypted on " + c.storedOn +
                                                          " and synced in real-time.");
        // The drive asked for is the profile's.
        ASSERT_FALSE(askedFolderOf.empty());
        EXPECT_EQ(askedFolderOf[0].substr(0, 1), c.letter);
    }
}

TEST_F(UnlockedVaultModelTest, ExploreOpensTheDriveFolderOrNothing) {
    preferences.setText("drive_letter", "Q:");
    const auto model = build();
    EXPECT_EQ(model->exploreUrl(), QUrl::fromLocalFile("/mnt/quillvex/Q"));
    model->explore();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "Q:");
    EXPECT_EQ(opened[0].second, QUrl::fromLocalFile("/mnt/quillvex/Q"));

    // From here the driveFolder service answers nullopt, which must give an empty URL rather than
    // a path made up from the letter.
    driveFolder.reset();
    const auto withoutFolder = build();
    EXPECT_TRUE(withoutFolder->exploreUrl().isEmpty());
    withoutFolder->explore();
    // The count is still the one from the first explore(), so the second call added no entry.
    EXPECT_EQ(opened.size(), 1u) << "a drive without a folder opens nothing";
}

// The screens name the mount point as a shell would; with no folder, the letter stays.
// Windows names the drive by its letter wherever it is mounted.
TEST_F(UnlockedVaultModelTest, MountPointUnderTheHomeFolderIsWrittenWithATilde) {
    // HOME belongs to the whole process, so it is put back at the end. The loop uses EXPECT, which
    // lets the test run on to that line after a mismatch; an ASSERT would return early and leave
    // later tests with /home/ada.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/ada");
    struct Case {
        std::optional<std::filesystem::path> folder;
        std::string shownOutsideWindows;
    };
    // "/home/adamant" begins with the same characters as "/home/ada" but is another folder.
    // Comparing plain string prefixes would turn it into "~mant/Z", so the match has to end at a
    // folder boundary.
    for (const Case& c : {Case{"/home/ada/Quillvex", "~/Quillvex/Z"},
                          Case{"/home/adamant", "/home/adamant/Z"}, Case{std::nullopt, "Z:"}}) {
        driveFolder = c.folder;
        const std::string shown = kDriveNamedByLetter ? "Z:" : c.shownOutsideWindows;
        EXPECT_EQ(build()->mountedOn().toStdString(), "Mounted on " + shown);
    }
    qputenv("HOME", savedHome);
}

TEST_F(UnlockedVaultModelTest, BackupPhrasesReplaceTheDeviceStatusAndCopyJoinedByEmptyLines) {
    const auto model = build();
    EXPECT_FALSE(model->showsBackupPhrases());
    EXPECT_EQ(model->deviceStatus(), "Untrusted");
    model->setDeviceTrusted(true);
    EXPECT_EQ(model->deviceStatus(), "Trusted");

    // The empty line goes between phrases only, with nothing after the last; the single phrase
    // further down is therefore copied unchanged.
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

TEST_F(UnlockedVaultModelTest, CopyAddressPutsTheServersAddressWithItsLoginOnTheClipboard) {
    auto model = build();
    EXPECT_EQ(model->texts().value("copyAddress").toString(), "Copy WebDAV address");
    model->copyServerAddress();
    EXPECT_TRUE(copied.empty()) << "no server runs: nothing to copy";

    // Set after build() on purpose: the same model must pick up a server that started later, so
    // the address has to be asked for at each copy. The part before the "@" must reach the
    // clipboard too.
    serverAddress = "http://quillvex:" + std::string(64, 'a') + "@127.0.0.1:40123/";
    model->copyServerAddress();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].toStdString(), serverAddress);
}

// Both calls send the same event type and differ only in its force flag: false for lock(), true
// for lockAnyway(). The type is asserted before std::get, which throws when the variant holds
// another alternative.
TEST_F(UnlockedVaultModelTest, LockSendsLockVaultAndLockAnywayForcesIt) {
    auto model = build();
    model->lock();
    model->lockAnyway();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<vaultevent::LockVault>(sent[0]));
    ASSERT_TRUE(std::holds_alternative<vaultevent::LockVault>(sent[1]));
    EXPECT_FALSE(std::get<vaultevent::LockVault>(sent[0]).force);
    EXPECT_TRUE(std::get<vaultevent::LockVault>(sent[1]).force);
}

}  // namespace
}  // namespace quillvex
