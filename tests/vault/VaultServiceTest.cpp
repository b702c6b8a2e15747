/*
 * Exercises VaultService on real temporary folders, with a recording mount fake and an in-memory
 * map in place of the FTP directory. Creating a vault writes vault.json and the preferences, then
 * mounts and holds the master key; locking drops the key, and a password or two backup phrases
 * rebuild it from shares. The tests look at three stores: the local vault.json, the preferences
 * and ftpItems. An FTP profile takes its key material from the server's vault.json, even when an
 * older local one is still in the folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "crypto/Base64.h"
#include "support/FakeMountService.h"
#include "support/MemoryBackend.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/StoredVault.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

/// A second machine: its own profile and vault service, reaching the same FTP directory.
struct OtherMachine {
    // The factory's backends work on the caller's map, so what one machine writes the other sees
    // at once. The map must outlive this object, because the lambda holds a reference to it.
    OtherMachine(CryptoEngine& crypto, std::map<std::string, Bytes>& ftpItems)
        : service(preferences, crypto, mount, [&ftpItems](const FtpSettings&) {
              return std::make_unique<MemoryBackend>(ftpItems);
          }) {}

    // Members are initialised in the order declared, so the service has to come after the
    // preferences and the mount it is given.
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    FakeMountService mount;
    VaultService service;
};

class VaultServiceTest : public ::testing::Test {
protected:
    // Only names the folder; it does not exist until createVault or writeVaultJson makes it.
    VaultServiceTest() {
        preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    }

    // A missing file reads as empty text, so a comparison fails in the test instead of throwing.
    // Binary mode keeps line ends as they are on disk.
    std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path vaultJsonPath() { return dir.path() / "vault" / "vault.json"; }
    // The folder is made first, because an ofstream does not create missing directories and would
    // fail without a word.
    void writeVaultJson(const std::string& content) {
        std::filesystem::create_directories(dir.path() / "vault");
        std::ofstream(vaultJsonPath(), std::ios::binary) << content;
    }
    // The fixture's backend factory ignores these settings, so nothing connects to the host. The
    // values matter where a test reads them back from the preferences or from an error message.
    FtpSettings ftpSettings() {
        FtpSettings ftp;
        ftp.host = "127.0.0.1";
        ftp.port = 2121;
        ftp.username = "ann";
        ftp.password = SecureBytes(std::string_view("ftp-pass"));
        ftp.remotePath = "vaults/alpha";
        return ftp;
    }

    // Has to stay first: the preferences' initialiser and the constructor body both use its path.
    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json",
                                 testSecretProtector(dir.path())};
    CryptoEngine crypto;
    FakeMountService mount;
    std::map<std::string, Bytes> ftpItems;
    // Each connection gets a new backend over the same map, so the items last when the service
    // locks and connects again.
    VaultService service{preferences, crypto, mount,
                         [this](const FtpSettings&) { return std::make_unique<MemoryBackend>(ftpItems); }};
};

TEST_F(VaultServiceTest, CreatedVaultJsonHoldsTheSharesOfItsLevelInOrder) {
    struct Case {
        int requested;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> base = {"vault_created", "auth_level", "password_salt", "encrypted_password_share"};
    // The level is held between 1 and 4, so -3 is stored as 1 and 9 as 4. Level n writes the four
    // base keys and n - 1 factor shares.
    for (const auto& c : std::vector<Case>{
             {1, base},
             {-3, base},
             {2, {base[0], base[1], base[2], base[3], "mock_fingerprint_share"}},
             {9, {base[0], base[1], base[2], base[3], "mock_fingerprint_share", "mock_face_share", "mock_voice_share"}},
         }) {
        // Each round creates over the vault.json of the one before, which is accepted because the
        // folder holds no index or blobs.
        const auto backups = service.createVault("pw", c.requested);
        EXPECT_EQ(backups.size(), 3u);
        // ordered_json keeps the keys in file order; plain json would sort them and the order
        // check below would mean nothing.
        const auto json = nlohmann::ordered_json::parse(readFile(vaultJsonPath()));
        std::vector<std::string> keys;
        for (const auto& [key, value] : json.items()) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << "level " << c.requested;
        EXPECT_EQ(readFile(vaultJsonPath()).find('\n'), std::string::npos) << "compact JSON";
        // Four base keys stand for level 1 and each further share adds one: seven keys minus 3
        // gives level 4.
        EXPECT_EQ(json["auth_level"], static_cast<int>(c.keys.size()) - 3);
        // The preferences must hold the same text for each factor share in the file, and no entry
        // for a share that the file lacks.
        for (std::size_t i = 1; i < 4; ++i) {
            const std::string key(FACTOR_SHARE_KEYS[i]);
            EXPECT_EQ(preferences.getText(key), json.contains(key) ? std::optional(json[key].get<std::string>())
                                                                  : std::nullopt)
                << key;
        }
        EXPECT_EQ(preferences.getText(prefkeys::kPasswordSalt), json["password_salt"].get<std::string>());
    }
}

TEST_F(VaultServiceTest, PasswordShareAndFactorSharesRebuildTheHeldKey) {
    const auto backups = service.createVault("correct horse", 4);
    const auto held = service.masterKey();
    ASSERT_TRUE(held.has_value());
    ASSERT_EQ(mount.mountedKeys.size(), 1u);
    EXPECT_TRUE(mount.mountedKeys[0] == *held);

    const auto json = nlohmann::ordered_json::parse(readFile(vaultJsonPath()));
    // Rebuilds the key by hand, without the service: the password and the stored salt give the key
    // that opens the sealed password share, and its content is a mnemonic.
    const auto key = crypto.deriveKey("correct horse", base64::decode(json["password_salt"].get<std::string>()));
    const auto passwordMnemonic =
        crypto.open(base64::decode(json["encrypted_password_share"].get<std::string>()), key);
    std::vector<SecretString> mnemonics{SecretString(toString(passwordMnemonic))};
    // The factor shares are base64 of the mnemonic text, so they need decoding but no key. With
    // the password share they make the four that level 4 asks for.
    for (int i = 1; i < 4; ++i) {
        mnemonics.emplace_back(toString(base64::decode(json[std::string(FACTOR_SHARE_KEYS[i])].get<std::string>())));
    }
    EXPECT_TRUE(crypto.combineShares(mnemonics) == *held);
    // The backup phrases form a second way to the same key, and two of the three are enough.
    EXPECT_TRUE(crypto.combineShares({backups[0], backups[2]}) == *held);
    EXPECT_TRUE(preferences.vaultCreated());
    EXPECT_TRUE(preferences.isDeviceTrusted());
    EXPECT_EQ(preferences.deviceFingerprint().size(), 16u);
}

TEST_F(VaultServiceTest, CreationThatCannotMakeTheFolderWritesNothing) {
    // A plain file where a parent folder is needed makes creating the vault folder fail.
    std::ofstream(dir.path() / "blocker") << "a file where a folder should be";
    preferences.setText(prefkeys::kVaultPath, (dir.path() / "blocker" / "vault").string());
    // The failure has to come before the first preference is written and before the mount, or the
    // profile would claim a vault that is not there.
    EXPECT_THROW(service.createVault("pw", 2), std::exception);
    EXPECT_FALSE(preferences.contains(prefkeys::kPasswordSalt));
    EXPECT_FALSE(preferences.vaultCreated());
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_TRUE(mount.calls.empty());
}

TEST_F(VaultServiceTest, FailedMountKeepsEverythingWrittenAndHoldsNoKey) {
    mount.failWith = "WINFSP_MISSING";
    // A try block instead of EXPECT_THROW, because the message and the phrases carried by the
    // exception are checked too.
    try {
        service.createVault("pw", 1);
        FAIL() << "creation succeeded without a mount";
    } catch (const VaultCreatedButNotMounted& e) {
        EXPECT_STREQ(e.what(), "WINFSP_MISSING");
        // The phrases travel in the exception: createVault cannot return them once it throws, yet
        // the vault is already written and they belong to it.
        EXPECT_EQ(e.backupMnemonics.size(), 3u);
    }
    EXPECT_TRUE(service.isVaultCreated());
    EXPECT_FALSE(service.hasMasterKey()) << "nothing is served, so no key may stay";
}

TEST_F(VaultServiceTest, UnlockWithPasswordRebuildsTheKey) {
    service.createVault("pw \u00e9t\u00e9", 3);
    // Copied before the lock, since the service holds no key afterwards.
    const auto created = *service.masterKey();
    service.lockVault();
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_EQ(mount.calls.back(), "unmount");

    // Dropping the accents makes it another password. A wrong password gives false, not an
    // exception, and leaves no key behind.
    EXPECT_FALSE(service.unlockWithPassword("pw ete"));
    EXPECT_FALSE(service.hasMasterKey());
    EXPECT_TRUE(service.unlockWithPassword("pw \u00e9t\u00e9"));
    EXPECT_TRUE(*service.masterKey() == created);
    EXPECT_TRUE(mount.mountedKeys.back() == created);
}

TEST_F(VaultServiceTest, KeyMaterialComesFromOneSourceChosenOnce) {
    service.createVault("pw", 2);
    const auto file = readFile(vaultJsonPath());
    auto json = nlohmann::ordered_json::parse(file);

    // The preferences hold other (wrong) material: the file wins.
    preferences.setText(prefkeys::kPasswordSalt, base64::encode(crypto.randomBytes(16)));
    // Were the salt taken from the preferences, the derived key would not open the sealed share
    // and this would fail.
    EXPECT_TRUE(service.unlockWithPassword("pw"));

    // The file lacks the sealed share: no fallback to the preferences' copy, key by key.
    preferences.setText(prefkeys::kPasswordSalt, json["password_salt"].get<std::string>());
    // The preferences now hold the right salt and share and could unlock alone, so the failure
    // below shows that they are not consulted while the file is readable.
    json.erase("encrypted_password_share");
    writeVaultJson(json.dump());
    EXPECT_FALSE(service.unlockWithPassword("pw"));

    // No readable file at all: the preferences are the source.
    writeVaultJson("[1,2]");
    // "[1,2]" is valid JSON but not an object, which counts the same as having no file.
    EXPECT_TRUE(service.unlockWithPassword("pw"));
}

TEST_F(VaultServiceTest, MissingFactorShareMakesUnlockFail) {
    service.createVault("pw", 3);
    auto json = nlohmann::ordered_json::parse(readFile(vaultJsonPath()));
    // The file still says level 3, so the gap has to fail the unlock. Going on with fewer factors,
    // or with the copy in the preferences, would be wrong.
    json.erase("mock_face_share");
    writeVaultJson(json.dump());
    EXPECT_FALSE(service.unlockWithPassword("pw"));
}

TEST_F(VaultServiceTest, CreatedAndLevelFollowFileThenPreferences) {
    struct Case {
        std::optional<std::string> file;
        std::optional<bool> createdPref;
        std::optional<int> levelPref;
        bool created;
        int level;
    };
    // The level comes from the file, then the preferences, then the default 4. In the third row
    // the file's 3 beats the preference's 2; in the second the file has no level, so 2 is used. An
    // array or cut-off JSON counts as no file, which is why the fifth row is created: the
    // preference says so.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, std::nullopt, false, 4},
             {R"({"vault_created":true})", std::nullopt, 2, true, 2},
             {R"({"vault_created":true,"auth_level":3})", std::nullopt, 2, true, 3},
             {R"([{"vault_created":true}])", std::nullopt, 1, false, 1},
             {R"({"vault_created":tru)", true, std::nullopt, true, 4},
             {R"({"vault_created":false})", std::nullopt, std::nullopt, false, 4},
         }) {
        // Every row starts from nothing, so a value left by the row before cannot stand in for an
        // absent one. Removing a file that does not exist is no error.
        std::filesystem::remove(vaultJsonPath());
        if (c.file) writeVaultJson(*c.file);
        preferences.remove(prefkeys::kVaultCreated);
        preferences.remove(prefkeys::kAuthLevel);
        if (c.createdPref) preferences.setBool(prefkeys::kVaultCreated, *c.createdPref);
        if (c.levelPref) preferences.setInt(prefkeys::kAuthLevel, *c.levelPref);
        EXPECT_EQ(service.isVaultCreated(), c.created) << c.file.value_or("(none)");
        EXPECT_EQ(service.authLevel(), c.level) << c.file.value_or("(none)");
    }
    // A level of the wrong type is reported; it does not fall through to the default as a missing
    // one does.
    writeVaultJson(R"({"auth_level":"two"})");
    EXPECT_THROW(service.authLevel(), std::runtime_error);
}

TEST_F(VaultServiceTest, SwitchingFolderRemountsOnlyWhenUnlocked) {
    // No key is held yet, so only the preferences change and there is nothing to mount.
    service.setLocalVaultLocation(dir.path() / "other", "Y:");
    EXPECT_TRUE(mount.calls.empty());
    EXPECT_EQ(preferences.vaultPath(), dir.path() / "other");
    EXPECT_EQ(preferences.driveLetter(), "Y:");
    EXPECT_EQ(preferences.vaultStorageType(), "local");

    service.createVault("pw", 1);
    const auto key = *service.masterKey();
    // Drops the mount recorded by createVault, leaving just the calls of the switch.
    mount.calls.clear();
    service.setLocalVaultLocation(dir.path() / "third", "X:");
    // The old mount goes before the new one starts, and the key already held is passed on without
    // asking for the password.
    EXPECT_EQ(mount.calls, (std::vector<std::string>{"unmount", "mount"}));
    EXPECT_TRUE(mount.mountedKeys.back() == key);
}

TEST_F(VaultServiceTest, WipeRemovesOnlyVaultFiles) {
    service.wipeVaultFiles();  // nothing there: nothing happens, nothing thrown
    service.createVault("pw", 1);
    const auto folder = dir.path() / "vault";
    std::filesystem::create_directories(folder / "data");
    std::ofstream(folder / "data" / "blob") << "x";
    std::ofstream(folder / "metadata.json.enc") << "x";
    std::ofstream(folder / "notes.txt") << "keep me";
    // The wipe goes by the names of vault files, so a file it does not know stays, and its folder
    // with it.
    service.wipeVaultFiles();
    EXPECT_FALSE(std::filesystem::exists(folder / "vault.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "data"));
    EXPECT_FALSE(std::filesystem::exists(folder / "metadata.json.enc"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

TEST_F(VaultServiceTest, RecoveryNeedsTwoDistinctBackupsOfThisVault) {
    const auto backups = service.createVault("pw", 2);
    const auto key = *service.masterKey();
    service.lockVault();
    // One phrase is too few, and the same phrase given twice is still one share.
    EXPECT_FALSE(service.recoverWithMnemonics({backups[0]}));
    EXPECT_FALSE(service.recoverWithMnemonics({backups[1], backups[1]}));
    EXPECT_FALSE(service.hasMasterKey());
    // The order of the phrases does not matter: here the third comes before the first.
    EXPECT_TRUE(service.recoverWithMnemonics({backups[2], backups[0]}));
    EXPECT_TRUE(*service.masterKey() == key);

    // Correct phrases but no mount: false, and the rebuilt key is not kept.
    service.lockVault();
    mount.failWith = "WINFSP_MISSING";
    EXPECT_FALSE(service.recoverWithMnemonics({backups[0], backups[1]}));
    EXPECT_FALSE(service.hasMasterKey());
}

TEST_F(VaultServiceTest, ForgettingKeysKeepsProfileAndTrust) {
    service.createVault("pw", 4);
    // Set by hand because createVault does not register a face, and forgetting has to clear this
    // entry too.
    preferences.setText(prefkeys::kRegisteredFaceEmbedding, "[0.1]");
    preferences.setText(prefkeys::kDriveLetter, "Y:");
    service.forgetVaultKeys();
    // These keys cover the vault's state, its shares and the registered face. The drive letter,
    // the device trust and the vault path describe the profile and the machine, so they stay.
    for (const auto key : {prefkeys::kVaultCreated, prefkeys::kAuthLevel, prefkeys::kPasswordSalt,
                           prefkeys::kMockVoiceShare, prefkeys::kRegisteredFaceEmbedding}) {
        EXPECT_FALSE(preferences.contains(key)) << key;
    }
    EXPECT_EQ(preferences.driveLetter(), "Y:");
    EXPECT_TRUE(preferences.isDeviceTrusted());
    EXPECT_EQ(preferences.vaultPath(), dir.path() / "vault");
}

TEST_F(VaultServiceTest, FtpCreationKeepsAVaultAlreadyInTheDirectory) {
    service.createFtpVault("pw", 1, "Y:", ftpSettings());
    // A copy of the bytes, so that a later change to the item cannot change the expected value
    // too.
    const auto original = ftpItems.at("vault.json");
    const auto key = *service.masterKey();

    OtherMachine other(crypto, ftpItems);
    // Without the last argument used further down, creation refuses a directory that already holds
    // a vault.
    EXPECT_THROW(other.service.createFtpVault("other", 2, "X:", ftpSettings()), VaultAlreadyExists);
    EXPECT_EQ(ftpItems.at("vault.json"), original) << "the existing vault.json is untouched";
    EXPECT_FALSE(other.preferences.contains(prefkeys::kVaultStorageType)) << "a refused creation writes no profile";
    EXPECT_FALSE(other.service.masterKey());

    // The old vault's index and blobs would be unreadable under the new key: replacing
    // removes them, and the directory's other files stay.
    for (const char* item : {"metadata.json.enc", "data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c",
                             "data/1c8d5b63-4e2f-4a8b-8d3c-2f6e7a8b9cad", "notes.txt"}) {
        ftpItems[item] = toBytes("old");
    }
    other.service.createFtpVault("other", 2, "X:", ftpSettings(), true);
    EXPECT_NE(ftpItems.at("vault.json"), original) << "replacing is an explicit choice";
    EXPECT_FALSE(*other.service.masterKey() == key);
    std::vector<std::string> left;
    for (const auto& [item, bytes] : ftpItems) left.push_back(item);
    // std::map iterates in key order, so the expected names are sorted. The index and both blobs
    // are gone, and vault.json is the new one.
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "vault.json"}));
}

TEST_F(VaultServiceTest, FtpCreationKeepsAnIndexOrBlobsWithoutVaultJson) {
    // A directory whose vault.json went missing still holds a vault.
    for (const char* item : {"metadata.json.enc", "data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c"}) {
        // Assigning the whole map leaves exactly one item, so the index and the blob are each
        // shown to cause the refusal alone.
        ftpItems = {{item, toBytes("old")}};
        EXPECT_THROW(service.createFtpVault("pw", 1, "Y:", ftpSettings()), VaultAlreadyExists)
            << item;
        // Still one item, so the refused creation added no vault.json of its own.
        EXPECT_EQ(ftpItems.size(), 1u) << item;
        EXPECT_FALSE(service.hasMasterKey());
    }
}

TEST_F(VaultServiceTest, LocalCreationRefusesAFolderHoldingAnEarlierVaultsIndexOrBlobs) {
    const auto folder = dir.path() / "vault";
    struct Case {
        const char* what;
        // Paths below the vault folder; a trailing slash asks for an empty folder instead of a
        // file.
        std::vector<const char*> items;
        bool refused;
    };
    // Refused cases first: an accepted one writes the preferences.
    const Case cases[] = {
        {"an index", {"metadata.json.enc"}, true},
        {"a blob", {"data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c"}, true},
        {"a broken vault.json beside an index", {"vault.json", "metadata.json.enc"}, true},
        {"a leftover vault.json alone", {"vault.json"}, false},
        {"an empty data folder", {"data/"}, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        for (const char* item : c.items) {
            // For "data/" the parent path is the data folder itself, so this line creates it and
            // the next one writes no file into it.
            std::filesystem::create_directories((folder / item).parent_path());
            if (!std::string_view(item).ends_with('/')) std::ofstream(folder / item) << "old";
        }
        // A vault.json alone may be overwritten, even one that is not JSON, as may an empty data
        // folder: neither holds an index or blobs that a new key would make unreadable.
        if (!c.refused) {
            EXPECT_NO_THROW(service.createVault("pw", 1)) << c.what;
            continue;
        }
        try {
            service.createVault("pw", 1);
            ADD_FAILURE() << "created over " << c.what;
        } catch (const VaultAlreadyExists& e) {
            EXPECT_NE(
                std::string(e.what()).find("still holds the index or files of an earlier vault"),
                std::string::npos)
                << e.what();
        }
        // The files must still read "old", the broken vault.json included, so the check has to run
        // before the first write.
        for (const char* item : c.items)
            EXPECT_EQ(readFile(folder / item), "old") << c.what << ": " << item;
        EXPECT_FALSE(preferences.contains(prefkeys::kPasswordSalt)) << c.what;
        EXPECT_FALSE(service.hasMasterKey()) << c.what;
        EXPECT_TRUE(mount.calls.empty()) << c.what;
    }
}

TEST_F(VaultServiceTest, ErasingTheLocalVaultLetsANewOneWorkThereAndKeepsOtherFiles) {
    service.createVault("old password", 1);
    const auto folder = dir.path() / "vault";
    std::filesystem::create_directories(folder / "data");
    // The index, a temporary name beside it and a blob must go; notes.txt is not part of a vault.
    for (const char* item : {"metadata.json.enc", ".metadata.json.enc.tmp-0a1b2c3d",
                             "data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c", "notes.txt"}) {
        std::ofstream(folder / item) << "old";
    }
    service.eraseStoredVault();
    for (const char* gone : {"vault.json", "metadata.json.enc", ".metadata.json.enc.tmp-0a1b2c3d",
                             "data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / gone)) << gone;
    }
    EXPECT_EQ(readFile(folder / "notes.txt"), "old");
    // Also proves that the erase was complete, since an index or blob left behind would make this
    // throw VaultAlreadyExists.
    EXPECT_NO_THROW(service.createVault("new password", 1));
}

TEST(StoredVaultTest, EraseNeedsAListingAndTouchesNothingWithoutOne) {
    std::map<std::string, Bytes> items{{"vault.json", toBytes("{}")},
                                       {"metadata.json.enc", toBytes("index")},
                                       {"data/0b7c4a52-3d1e-4f7a-9c2b-1e5d6f7a8b9c", toBytes("b")}};
    const auto before = items;
    // std::nullopt says that no listing can be had, unlike an empty vector, which would say that
    // nothing is stored.
    struct Unlistable : MemoryBackend {
        using MemoryBackend::MemoryBackend;
        std::optional<std::vector<StoredItem>> list(const std::string&) override {
            return std::nullopt;
        }
    } storage(items);
    // Blobs can only be found through the listing. Erase therefore has to ask for it before
    // removing anything, or the blobs would stay behind without their vault.json and index.
    EXPECT_THROW(StoredVault(storage).erase(), std::runtime_error);
    EXPECT_EQ(items, before);
}

TEST_F(VaultServiceTest, AnFtpProfileNeverUsesALeftoverLocalVaultJson) {
    service.createVault("local password", 2);
    service.lockVault();
    // Kept to prove at the end that nothing done for the FTP profile touched the local file.
    const std::string localJson = readFile(vaultJsonPath());

    service.createFtpVault("ftp password", 1, "Y:", ftpSettings());
    const auto ftpKey = *service.masterKey();
    service.lockVault();

    EXPECT_EQ(service.authLevel(), 1) << "the level is the FTP vault's, not the local file's";
    // The local vault.json exists and is readable, but for an FTP profile this gives nothing.
    EXPECT_FALSE(service.readVaultJson());
    EXPECT_FALSE(service.unlockWithPassword("local password"));
    EXPECT_FALSE(service.hasMasterKey());
    // ASSERT stops the test here on failure, because the next line dereferences the key.
    ASSERT_TRUE(service.unlockWithPassword("ftp password"));
    EXPECT_TRUE(*service.masterKey() == ftpKey);
    service.lockVault();

    // Nor is the local file written or deleted on the FTP profile's behalf.
    EXPECT_THROW(service.writeVaultJson(nlohmann::ordered_json::object()), std::runtime_error);
    // Wiping does nothing on an FTP profile and raises no error, while writing vault.json and
    // creating a local vault both throw.
    service.wipeVaultFiles();
    EXPECT_THROW(service.createVault("pw", 1), std::runtime_error);
    EXPECT_EQ(readFile(vaultJsonPath()), localJson);

    // Without its own vault.json the FTP vault cannot be unlocked, and says so.
    ftpItems.erase("vault.json");
    // A missing vault.json throws instead of returning false, so that it cannot be mistaken for a
    // wrong password.
    try {
        service.unlockWithPassword("ftp password");
        ADD_FAILURE() << "unlocked without the server's vault.json";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(
            std::string(e.what()).find("no vault.json in the FTP vault directory vaults/alpha"),
            std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(service.hasMasterKey());
}

TEST_F(VaultServiceTest, AdoptingAnFtpVaultIgnoresTheFolderOfAnEarlierLocalVault) {
    service.createFtpVault("ftp password", 1, "Y:", ftpSettings());
    const auto ftpKey = *service.masterKey();

    OtherMachine other(crypto, ftpItems);
    // OtherMachine sets no vault path itself, and the local vault made next needs one.
    other.preferences.setText(prefkeys::kVaultPath, (other.dir.path() / "vault").string());
    other.service.createVault("local password", 1);
    other.service.lockVault();
    // Joining switches the profile to FTP while the earlier local vault.json stays in its folder.
    ASSERT_TRUE(other.service.joinFtpVault("ftp password", "X:", ftpSettings()));
    other.service.lockVault();

    // The unlock after the lock has only the stored profile to go by, so it shows which vault.json
    // that profile leads to.
    EXPECT_FALSE(other.service.unlockWithPassword("local password"));
    ASSERT_TRUE(other.service.unlockWithPassword("ftp password"));
    EXPECT_TRUE(*other.service.masterKey() == ftpKey);
}

TEST_F(VaultServiceTest, FtpVaultIsCreatedRemotelyAndAdoptedByPassword) {
    const auto backups = service.createFtpVault("pw", 2, "Y:", ftpSettings());
    EXPECT_EQ(backups.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(vaultJsonPath())) << "nothing in the local folder";
    ASSERT_TRUE(ftpItems.count("vault.json"));
    EXPECT_EQ(preferences.vaultStorageType(), "ftp");
    EXPECT_EQ(preferences.ftpPassword(), "ftp-pass");
    EXPECT_EQ(preferences.ftpPort(), 2121);
    const auto key = *service.masterKey();

    // A second machine: fresh preferences adopt the vault.
    OtherMachine other(crypto, ftpItems);
    // The password is tested against the server's vault.json before the profile is written, so a
    // wrong one leaves the fresh preferences as they were.
    EXPECT_FALSE(other.service.joinFtpVault("wrong", "X:", ftpSettings()));
    EXPECT_FALSE(other.preferences.contains(prefkeys::kVaultStorageType)) << "a wrong password writes nothing";
    EXPECT_TRUE(other.service.joinFtpVault("pw", "X:", ftpSettings()));
    EXPECT_TRUE(*other.service.masterKey() == key);
    EXPECT_EQ(other.preferences.driveLetter(), "X:");
    // Joining is given no level: the 2 and the fingerprint share below come from the vault.json on
    // the server.
    EXPECT_EQ(other.preferences.authLevel(), 2);
    EXPECT_EQ(other.preferences.getText(prefkeys::kMockFingerprintShare), preferences.getText(prefkeys::kMockFingerprintShare));

    // The byte 0xff is not valid UTF-8, so the JSON does not parse. Joining answers false, as it
    // does for the empty directory below, and does not throw.
    ftpItems["vault.json"] = toBytes("{\"password_salt\":\"\xff\"}");
    EXPECT_FALSE(other.service.joinFtpVault("pw", "X:", ftpSettings()));
    ftpItems.clear();
    EXPECT_FALSE(other.service.joinFtpVault("pw", "X:", ftpSettings()));
}

TEST(DeviceTrustRecordTest, LocalTimeTextShowsMicrosecondsOnlyWhenPresent) {
#ifdef _WIN32
    // The text is in local time, so the zone is fixed to UTC to make the expected hours hold on
    // every machine. The setting stays for the rest of the process.
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
    using namespace std::chrono;
    const auto base = sys_days{year{2026} / 12 / 15} + hours{9} + minutes{5} + seconds{7};
    EXPECT_EQ(DeviceTrustRecord::formatLocalTime(base), "2026-12-15 09:05:07.000");
    EXPECT_EQ(DeviceTrustRecord::formatLocalTime(base + milliseconds{42}), "2026-12-15 09:05:07.042");
    // 42005 microseconds are 42 ms and 5 µs, so the fraction grows to six digits, .042005. Whole
    // milliseconds keep three, even when they are zero.
    EXPECT_EQ(DeviceTrustRecord::formatLocalTime(base + microseconds{42005}), "2026-12-15 09:05:07.042005");
}

}  // namespace
}  // namespace quillvex
