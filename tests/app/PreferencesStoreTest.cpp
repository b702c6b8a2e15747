/*
 * Exercises the preferences store against real files in a temporary folder: defaults, typed
 * access, reloading, failed writes, password protection and the choice of directory. Tests reach
 * the store through the fixture's open(), which builds a new store over the same file and
 * protector, so calling it twice acts as a restart of the application. Several tests also read or
 * write the file's raw bytes behind the store's back, to check what really lands on disk. The last
 * test changes process-wide environment variables and has to put them back.
 */
#include "app/PreferencesStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/linux/KeyFileSecretProtector.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

// Returns the raw bytes, with no newline translation. A file that cannot be opened yields an empty
// string rather than an error.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and a store opened next sees the complete content.
void writeAll(const std::filesystem::path& file, std::string_view content) {
    std::ofstream(file, std::ios::binary) << content;
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers of file and protector below call dir.path(),
    // and members are initialised in declaration order.
    TempDir dir;
    std::filesystem::path file = dir.path() / "preferences.json";
    std::shared_ptr<SecretProtector> protector =
        std::make_shared<KeyFileSecretProtector>(dir.path() / "protection.key");

    // Without an argument the store gets an empty writer and saves to the real file by its own
    // means; a test passes a writer to simulate a failing save.
    std::unique_ptr<PreferencesStore> open(PreferencesStore::FileWriter writer = {}) {
        return std::make_unique<PreferencesStore>(file, protector, std::move(writer));
    }
};

TEST_F(PreferencesStoreTest, EmptyStoreReadsDefaults) {
    auto store = open();
    EXPECT_EQ(store->vaultPath(), PreferencesStore::defaultVaultPath());
    EXPECT_EQ(store->driveLetter(), "Z:");
    EXPECT_EQ(store->vaultStorageType(), "local");
    EXPECT_EQ(store->ftpPort(), 21);
    EXPECT_EQ(store->authLevel(), 4);
    EXPECT_EQ(store->autoLockMinutes(), 0);
    EXPECT_TRUE(store->minimizeToTray());
    EXPECT_DOUBLE_EQ(store->monitorSensitivity(), 0.65);
    EXPECT_FALSE(store->vaultCreated());
    EXPECT_EQ(store->deviceFingerprint(), "Unknown");
    // A text with no default reads as an empty optional, which keeps "not set" apart from an empty
    // string.
    EXPECT_FALSE(store->getText(prefkeys::kPasswordSalt).has_value());
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading must not create the file";
}

TEST_F(PreferencesStoreTest, EmptyVaultPathReadsAsDefault) {
    auto store = open();
    // An empty string is stored without complaint, but vaultPath() treats it like a missing value.
    store->setText(prefkeys::kVaultPath, "");
    EXPECT_EQ(store->vaultPath(), PreferencesStore::defaultVaultPath());
    store->setText(prefkeys::kVaultPath, "/srv/vault");
    EXPECT_EQ(store->vaultPath(), "/srv/vault");
}

TEST_F(PreferencesStoreTest, ReadingThroughAnotherTypeIsAnError) {
    auto store = open();
    store->setInt(prefkeys::kAuthLevel, 2);
    store->setText(prefkeys::kDriveLetter, "Y:");
    EXPECT_THROW(store->getText(prefkeys::kAuthLevel), PreferenceTypeError);
    // Not even an integer is widened: the stored 2 is refused as a real instead of being returned
    // as 2.0.
    EXPECT_THROW(store->getReal(prefkeys::kAuthLevel), PreferenceTypeError);
    EXPECT_THROW(store->getBool(prefkeys::kDriveLetter), PreferenceTypeError);
    EXPECT_EQ(store->getInt(prefkeys::kAuthLevel), 2);
}

TEST_F(PreferencesStoreTest, ValuesSurviveReloadWithTheirTypes) {
    {
        // The inner scope destroys this store before the next one opens, so the values checked
        // below can come from the file alone.
        auto store = open();
        store->setText(prefkeys::kVaultPath, "/home/ann/Vault \u00e9");
        store->setBool(prefkeys::kVaultCreated, true);
        store->setInt(prefkeys::kFtpPort, 2121);
        // The lowest 64-bit integer, -9223372036854775808, checks the end of the range.
        store->setInt("big", INT64_MIN);
        store->setReal(prefkeys::kMonitorSensitivity, 1.0);  // a whole real stays a real
        store->setText(prefkeys::kMockFaceShare, "c2hhcmU=");
        // Setting and then removing the key shows that a removal reaches the file too; otherwise
        // the earlier value would return on reload.
        store->remove(prefkeys::kMockFaceShare);
    }
    auto store = open();
    EXPECT_EQ(store->vaultPath(), "/home/ann/Vault \u00e9");
    EXPECT_TRUE(store->vaultCreated());
    EXPECT_EQ(store->ftpPort(), 2121);
    EXPECT_EQ(store->getInt("big"), INT64_MIN);
    EXPECT_EQ(store->getReal(prefkeys::kMonitorSensitivity), 1.0);
    // The type must survive as well as the value: if 1.0 were reloaded as the integer 1, this call
    // would succeed.
    EXPECT_THROW(store->getInt(prefkeys::kMonitorSensitivity), PreferenceTypeError);
    EXPECT_FALSE(store->contains(prefkeys::kMockFaceShare));
}

TEST_F(PreferencesStoreTest, InterruptedWriteLeavesTheEarlierFile) {
    open()->setText(prefkeys::kDriveLetter, "Y:");
    const std::string before = readAll(file);
    // The writer dies after its temporary file and before the rename.
    auto store = open([](const std::filesystem::path& target, std::string_view content) {
        // Leaves five bytes in a neighbouring file named preferences.json.tmp-crash and does not
        // touch the target itself.
        writeAll(target.parent_path() / (target.filename().string() + ".tmp-crash"), content.substr(0, 5));
        throw std::runtime_error("simulated crash");
    });
    EXPECT_THROW(store->setText(prefkeys::kDriveLetter, "X:"), std::runtime_error);
    // The setter changes memory before it saves and does not roll back on failure, so this store
    // says "X:" while the file, and any store opened from it, still says "Y:".
    EXPECT_EQ(store->driveLetter(), "X:") << "memory keeps the new value";
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(open()->driveLetter(), "Y:");
}

TEST_F(PreferencesStoreTest, FtpPasswordIsNeverOnDiskInClear) {
    const std::string password = "s3cret-ftp-p\u00e4ss";
    open()->setText(prefkeys::kFtpPassword, password);
    const std::string onDisk = readAll(file);
    // Searches for the plain ASCII start of the password. A JSON writer may escape the ä, and a
    // search for the whole text could then miss a clear copy.
    EXPECT_EQ(onDisk.find("s3cret"), std::string::npos) << onDisk;
    EXPECT_EQ(open()->ftpPassword(), password);

    // Another user's key cannot open it: a fresh key file in a new folder.
    TempDir other;
    // Construction is expected to succeed: the wrong key shows when the password is read, not when
    // the file is loaded.
    PreferencesStore foreign(file, std::make_shared<KeyFileSecretProtector>(other.path() / "protection.key"));
    EXPECT_THROW(foreign.ftpPassword(), std::runtime_error);
}

TEST_F(PreferencesStoreTest, ClearPasswordOfAnOlderFileIsProtectedOnNextWrite) {
    // Here the password entry has the type "text", so its value lies readable in the file and is
    // returned as it stands.
    writeAll(file, R"({"format":1,"values":{"ftp_password":{"type":"text","value":"legacy-pw"}}})");
    auto store = open();
    EXPECT_EQ(store->ftpPassword(), "legacy-pw");
    // Changing an unrelated key is enough, because a save writes the password entry again too,
    // this time in protected form.
    store->setText(prefkeys::kFtpHost, "ftp.example.org");
    EXPECT_EQ(readAll(file).find("legacy-pw"), std::string::npos);
    EXPECT_EQ(open()->ftpPassword(), "legacy-pw");
}

TEST_F(PreferencesStoreTest, KeyFileIsReadableByTheUserOnly) {
    open()->setText(prefkeys::kFtpPassword, "pw");
    const auto perms = std::filesystem::status(dir.path() / "protection.key").permissions();
    // The mask keeps the group and other bits and ignores the owner's: mode 0600 gives none, while
    // 0640 would leave group_read and fail.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    const auto filePerms = std::filesystem::status(file).permissions();
    EXPECT_EQ(filePerms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(PreferencesStoreTest, UnreadableFileGivesClearErrorAndStaysUntouched) {
    // The samples break at different depths: JSON syntax, document layout, an integer entry
    // holding text, an unknown type name and a protected entry.
    const std::vector<std::string> corrupt = {
        "{not json",
        R"({"values": []})",
        R"({"format":1,"values":{"auth_level":{"type":"integer","value":"four"}}})",
        R"({"format":1,"values":{"auth_level":{"type":"colour","value":1}}})",
        R"({"format":1,"values":{"drive_letter":{"type":"protected","value":"v1:AAAA"}}})",
    };
    for (const auto& content : corrupt) {
        writeAll(file, content);
        try {
            open();
            // FAIL() records the failure and returns from the test; it does not throw, so the
            // handler below cannot mistake it for the expected error.
            FAIL() << "loaded: " << content;
        } catch (const std::runtime_error& e) {
            // The message has to contain the path, so that a user can tell which file to repair.
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(file), content);
    }
}

TEST_F(PreferencesStoreTest, DefaultDirectoryFollowsOverrideThenXdg) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because later setenv or unsetenv calls may invalidate what getenv
    // returned. Afterwards the pointers serve just to tell "was set" from "was not set".
    const std::string savedXdgValue = savedXdg ? savedXdg : "";
    const char* saved = std::getenv("QUILLVEX_CONFIG_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("QUILLVEX_CONFIG_DIR", "/tmp/qv-override", 1);
    // The override is used as it is, whereas the XDG directory below gets "/Quillvex" appended.
    EXPECT_EQ(PreferencesStore::defaultDirectory(), "/tmp/qv-override");
    unsetenv("QUILLVEX_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(PreferencesStore::defaultDirectory(), "/tmp/xdg/Quillvex");
    // The override is already unset at this point, so it needs restoring only if it existed.
    // XDG_CONFIG_HOME still holds the test's value and must be either restored or removed.
    if (saved) setenv("QUILLVEX_CONFIG_DIR", savedValue.c_str(), 1);
    if (savedXdg) setenv("XDG_CONFIG_HOME", savedXdgValue.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quillvex
