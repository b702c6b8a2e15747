/*
 * Covers the preferences store through its public calls and through the JSON file it leaves on
 * disk. Most tests write with one store and read with a second one on the same file, so that a
 * value has to pass through the file and not just memory. Others plant a file by hand, or pass a
 * writer that fails, and then compare the raw bytes. Together they fix the defaults, the strict
 * types, the protection of the FTP password, and how several stores share one file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "PreferencesStoreFixture.h"

namespace quillvex {
namespace {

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
    // The general getter gives no value for an absent key; the defaults above belong to the named
    // getters.
    EXPECT_FALSE(store->getText(prefkeys::kPasswordSalt).has_value());
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading must not create the file";
}

TEST_F(PreferencesStoreTest, EmptyVaultPathReadsAsDefault) {
    auto store = open();
    // The key is present here but holds an empty text, which vaultPath() treats like an absent
    // one.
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
    // An integer is not widened to a real: 2 is refused here rather than read as 2.0.
    EXPECT_THROW(store->getReal(prefkeys::kAuthLevel), PreferenceTypeError);
    EXPECT_THROW(store->getBool(prefkeys::kDriveLetter), PreferenceTypeError);
    // The refused reads must leave the stored value as it was.
    EXPECT_EQ(store->getInt(prefkeys::kAuthLevel), 2);
}

TEST_F(PreferencesStoreTest, ValuesSurviveReloadWithTheirTypes) {
    {
        // The block destroys this store before the next one opens, so everything checked below
        // comes from the file.
        auto store = open();
        store->setText(prefkeys::kVaultPath, "/home/ann/Vault \u00e9");
        store->setBool(prefkeys::kVaultCreated, true);
        store->setInt(prefkeys::kFtpPort, 2121);
        // A key without a prefkeys constant is accepted too. The value is the lowest a signed
        // 64-bit integer can hold.
        store->setInt("big", INT64_MIN);
        store->setReal(prefkeys::kMonitorSensitivity, 1.0);  // a whole real stays a real
        store->setText(prefkeys::kMockFaceShare, "c2hhcmU=");
        // Set and removed within one session, so the key must be absent after the reload.
        store->remove(prefkeys::kMockFaceShare);
    }
    auto store = open();
    EXPECT_EQ(store->vaultPath(), "/home/ann/Vault \u00e9");
    EXPECT_TRUE(store->vaultCreated());
    EXPECT_EQ(store->ftpPort(), 2121);
    EXPECT_EQ(store->getInt("big"), INT64_MIN);
    EXPECT_EQ(store->getReal(prefkeys::kMonitorSensitivity), 1.0);
    // Had 1.0 been saved as a bare 1 without its type, this read would succeed after the reload.
    EXPECT_THROW(store->getInt(prefkeys::kMonitorSensitivity), PreferenceTypeError);
    EXPECT_FALSE(store->contains(prefkeys::kMockFaceShare));
}

TEST_F(PreferencesStoreTest, InterruptedWriteLeavesTheEarlierFile) {
    open()->setText(prefkeys::kDriveLetter, "Y:");
    const std::string before = readAll(file);
    // The writer dies after its temporary file and before the rename.
    auto store = open([](const std::filesystem::path& target, std::string_view content) {
        // Only five characters go to a neighbouring file and the target itself is not touched, as
        // when a process dies halfway.
        writeAll(target.parent_path() / (target.filename().string() + ".tmp-crash"),
                 content.substr(0, 5));
        throw std::runtime_error("simulated crash");
    });
    EXPECT_THROW(store->setText(prefkeys::kDriveLetter, "X:"), std::runtime_error);
    EXPECT_EQ(store->driveLetter(), "X:") << "memory keeps the new value";
    EXPECT_EQ(readAll(file), before);
    // The leftover .tmp-crash file is still in the folder and must not disturb a later load.
    EXPECT_EQ(open()->driveLetter(), "Y:");
}

TEST_F(PreferencesStoreTest, FtpPasswordIsNeverOnDiskInClear) {
    const std::string password = "s3cret-ftp-p\u00e4ss";
    open()->setText(prefkeys::kFtpPassword, password);
    const std::string onDisk = readAll(file);
    // Searching for the ASCII start alone finds a leak even if the character after it were written
    // as a JSON escape.
    EXPECT_EQ(onDisk.find("s3cret"), std::string::npos) << onDisk;
    EXPECT_EQ(open()->ftpPassword(), password);

#ifndef _WIN32
    // Another user's key cannot open it: a fresh key file in a new folder. (DPAPI's key is
    // the Windows user's own; a test cannot become another user.)
    TempDir other;
    // Opening the file with a foreign key succeeds; the error comes only when the password is
    // read.
    PreferencesStore foreign(file, testSecretProtector(other.path()));
    EXPECT_THROW(foreign.ftpPassword(), std::runtime_error);
#endif
}

TEST_F(PreferencesStoreTest, ClearPasswordOfAnOlderFileIsProtectedOnNextWrite) {
    // The password is planted as ordinary text. It must be readable at once, and the write of an
    // unrelated key below must replace it with a protected form.
    writeAll(file, R"({"format":1,"values":{"ftp_password":{"type":"text","value":"legacy-pw"}}})");
    auto store = open();
    EXPECT_EQ(store->ftpPassword(), "legacy-pw");
    store->setText(prefkeys::kFtpHost, "ftp.example.org");
    EXPECT_EQ(readAll(file).find("legacy-pw"), std::string::npos);
    EXPECT_EQ(open()->ftpPassword(), "legacy-pw");
}

TEST_F(PreferencesStoreTest, UnreadableFileGivesClearErrorAndStaysUntouched) {
    // Three kinds of damage: text that is not JSON, values that is an array instead of an object,
    // and a root that is an array.
    const std::vector<std::string> corrupt = {"{not json", R"({"values": []})", R"([1, 2])"};
    for (const auto& content : corrupt) {
        writeAll(file, content);
        try {
            open();
            FAIL() << "loaded: " << content;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        // A failed load must not replace the file with an empty one, or its content could no
        // longer be recovered.
        EXPECT_EQ(readAll(file), content);
    }
}

TEST_F(PreferencesStoreTest, AValueOfTheWrongTypeReadsAsAbsentIsLoggedOnceAndIsKept) {
    struct Case {
        std::string_view key;
        std::string stored;
        std::function<void(const PreferencesStore&)> readsDefault;
    };
    // The first eight rows carry a type that does not fit the key. In the ninth the type fits but
    // the value is a text, the tenth names an unknown type, and the last is not an object at all.
    // Nothing is converted: the text 5 for the auto-lock minutes reads as the default 0.
    const std::vector<Case> cases = {
        {prefkeys::kDriveLetter, R"({"type":"integer","value":5})",
         [](auto& s) { EXPECT_EQ(s.driveLetter(), "Z:"); }},
        {prefkeys::kVaultCreated, R"({"type":"text","value":"yes"})",
         [](auto& s) { EXPECT_FALSE(s.vaultCreated()); }},
        {prefkeys::kAutoLockMinutes, R"({"type":"text","value":"5"})",
         [](auto& s) { EXPECT_EQ(s.autoLockMinutes(), 0); }},
        {prefkeys::kAuthLevel, R"({"type":"real","value":2.5})",
         [](auto& s) { EXPECT_EQ(s.authLevel(), 4); }},
        {prefkeys::kMonitorSensitivity, R"({"type":"boolean","value":true})",
         [](auto& s) { EXPECT_DOUBLE_EQ(s.monitorSensitivity(), 0.65); }},
        {prefkeys::kMinimizeToTray, R"({"type":"integer","value":0})",
         [](auto& s) { EXPECT_TRUE(s.minimizeToTray()); }},
        {prefkeys::kFtpPassword, R"({"type":"integer","value":1234})",
         [](auto& s) { EXPECT_EQ(s.ftpPassword(), ""); }},
        {prefkeys::kVaultPath, R"({"type":"protected","value":"v1:AAAA"})",
         [](auto& s) { EXPECT_EQ(s.vaultPath(), PreferencesStore::defaultVaultPath()); }},
        {prefkeys::kFtpPort, R"({"type":"integer","value":"four"})",
         [](auto& s) { EXPECT_EQ(s.ftpPort(), 21); }},
        {prefkeys::kIsDeviceTrusted, R"({"type":"colour","value":1})",
         [](auto& s) { EXPECT_FALSE(s.isDeviceTrusted()); }},
        {prefkeys::kDeviceFingerprint, R"("bare")",
         [](auto& s) { EXPECT_EQ(s.deviceFingerprint(), "Unknown"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        // For the password row this gives
        // {"format":1,"values":{"ftp_password":{"type":"integer","value":1234}}}.
        const std::string content =
            R"({"format":1,"values":{")" + std::string(c.key) + R"(":)" + c.stored + "}}";
        writeAll(file, content);
        // Capturing starts before the store opens, so the message is caught whether it is logged
        // while loading or at the first read.
        testing::internal::CaptureStdout();
        std::unique_ptr<PreferencesStore> store;
        ASSERT_NO_THROW(store = open());
        c.readsDefault(*store);
        // The second read is there for the log check below: it must not add another line.
        c.readsDefault(*store);
        // The entry is still in the file, but to callers the key counts as absent.
        EXPECT_FALSE(store->contains(c.key));
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string quoted = "\"" + std::string(c.key) + "\"";
        EXPECT_NE(log.find(quoted), std::string::npos) << log;
        // The first and last position of the quoted key are equal only if it occurs exactly once.
        EXPECT_EQ(log.find(quoted), log.rfind(quoted)) << "logged once: " << log;
        EXPECT_EQ(readAll(file), content) << "reading changes nothing";

        // Writing another key leaves the entry as it was: nothing of the file is lost.
        store->setText(prefkeys::kFtpHost, "h");
        // Compared as parsed JSON, so spacing and member order may change in the rewrite but the
        // entry's content may not.
        const auto stored = nlohmann::json::parse(readAll(file))["values"];
        EXPECT_EQ(stored[std::string(c.key)], nlohmann::json::parse(c.stored));
    }
}

TEST_F(PreferencesStoreTest, WritingAValueOfTheWrongTypeIsRefused) {
    auto store = open();
    // The store is empty, so the expected type comes from the key itself and not from a value
    // stored earlier.
    EXPECT_THROW(store->setText(prefkeys::kAuthLevel, "4"), PreferenceTypeError);
    EXPECT_THROW(store->setInt(prefkeys::kFtpPassword, 1), PreferenceTypeError);
    EXPECT_THROW(store->setReal(prefkeys::kAutoLockMinutes, 1.5), PreferenceTypeError);
    // The refusal comes before any writing, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PreferencesStoreTest, AnotherProcessesWritesAreSeenAndNeverUndone) {
    auto app = open();
    app->setText(prefkeys::kDriveLetter, "Y:");
    auto cli = open();  // another process: its own store over the same file
    // The app store opened before these two writes, so it can only learn of them by looking at the
    // file again.
    cli->setText(prefkeys::kVaultPath, "/srv/vault");
    cli->setText(prefkeys::kFtpPassword, "ftp-pw");
    EXPECT_EQ(app->vaultPath(), "/srv/vault") << "seen at the next read";

    // This write must merge with what the other store saved. Writing out only what the app held at
    // its start would lose the path and the password.
    app->setInt(prefkeys::kAutoLockMinutes, 5);
    cli->remove(prefkeys::kDriveLetter);
    // The app itself set the drive letter earlier. Its next write must not bring the key back
    // after the other store removed it.
    app->setBool(prefkeys::kMinimizeToTray, false);

    // A third store has no memory of the earlier steps, so it shows what really ended up in the
    // file.
    auto fresh = open();
    EXPECT_EQ(fresh->vaultPath(), "/srv/vault");
    EXPECT_EQ(fresh->ftpPassword(), "ftp-pw");
    EXPECT_EQ(fresh->autoLockMinutes(), 5);
    EXPECT_FALSE(fresh->minimizeToTray());
    EXPECT_FALSE(fresh->contains(prefkeys::kDriveLetter))
        << "a removal elsewhere is not written back";
    EXPECT_FALSE(app->contains(prefkeys::kDriveLetter));
}

}  // namespace
}  // namespace quillvex
