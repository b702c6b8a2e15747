/*
 * Exercises FtpStorageBackend end to end against a real FTP server and checks the files that end
 * up on the server's disk, the commands the server logged, and the local temporary folder, which
 * must be empty after a transfer. Files are often seeded or read back with the fixture's local
 * helpers, so a fault in the backend's own read cannot hide one in its write. An operation opens
 * and closes its own connection, which is why full command lists run from USER to QUIT. Derived
 * fixtures start the server with a faulty reply to reach the fallback and clean-up paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "FtpServerFixture.h"
#include "store/ftp/FtpError.h"
#include "store/ftp/FtpStorageBackend.h"

namespace quillvex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kUuid = "3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b";

// vaultRoot is the on-disk side of backend()'s default remote path "vaults/alpha"; the two must
// change together.
class FtpStorageBackendTest : public FtpServerFixture {
  protected:
    std::filesystem::path vaultRoot() const { return serverRoot / "vaults" / "alpha"; }
};

// On an empty root a missing folder takes a failed CWD, an MKD and a second CWD, so three folders
// take nine commands. The second run finds them all and needs three.
TEST_F(FtpStorageBackendTest, PrepareMakesTheVaultFoldersWithOneConnection) {
    backend().prepare();

    EXPECT_TRUE(std::filesystem::is_directory(vaultRoot() / "data"));
    // PWD is libcurl's own question after the login; everything else is the walk.
    EXPECT_THAT(server->commands(),
                ElementsAre("USER vaultuser", "PASS ****", "PWD", "TYPE I", "CWD vaults",
                            "MKD vaults", "CWD vaults", "CWD alpha", "MKD alpha", "CWD alpha",
                            "CWD data", "MKD data", "CWD data", "QUIT"));

    server->clearCommands();
    backend().prepare();
    EXPECT_THAT(server->commands(), ElementsAre("USER vaultuser", "PASS ****", "PWD", "TYPE I",
                                                "CWD vaults", "CWD alpha", "CWD data", "QUIT"));
}

TEST_F(FtpStorageBackendTest, RemotePathIsWalkedFromTheLoginFolderWithoutEmptyComponents) {
    struct Case {
        std::string remotePath;
        std::filesystem::path expectedRoot;
    };
    // An empty path and "/" yield no components, so the item lands in the login folder itself.
    // Reading back through "dots/.." works only if the walk really created dots, as the local
    // system resolves that path step by step.
    const std::vector<Case> cases = {
        {"/vaults//beta/", serverRoot / "vaults" / "beta"},
        {"", serverRoot},
        {"/", serverRoot},
        {"odd name/with space", serverRoot / "odd name" / "with space"},
        {"dots/../x", serverRoot / "dots" / ".." / "x"},  // ".." is a name the server resolves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remotePath);
        const Bytes content = patternBytes(10);
        backend(c.remotePath).write("metadata.json.enc", content);
        EXPECT_EQ(readLocal(c.expectedRoot / "metadata.json.enc"), content);
    }
}

TEST_F(FtpStorageBackendTest, WriteThenReadReturnsTheSameBytes) {
    struct Case {
        std::string path;
        std::size_t size;
        std::filesystem::path onServer;
    };
    // The sizes cover an empty item, a single byte, 100003 bytes and 1048579 bytes, three past 1
    // MiB. The seed is the size mod 256, giving 0, 1, 163 and 3, so the patterns start differently
    // as well.
    const std::vector<Case> cases = {
        {std::string("data/") + kUuid, 0, vaultRoot() / "data" / kUuid},
        {"data/0b1c2d3e-0000-4000-8000-000000000001", 1,
         vaultRoot() / "data" / "0b1c2d3e-0000-4000-8000-000000000001"},
        {"metadata.json.enc", 100'003, vaultRoot() / "metadata.json.enc"},
        {"data/0b1c2d3e-0000-4000-8000-000000000002", (1u << 20) + 3,
         vaultRoot() / "data" / "0b1c2d3e-0000-4000-8000-000000000002"},
    };
    auto store = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes content = patternBytes(c.size, static_cast<std::uint8_t>(c.size));
        store.write(c.path, content);
        EXPECT_EQ(readLocal(c.onServer), content);
        EXPECT_EQ(store.read(c.path), content);
    }
    // Nothing but the items themselves: no partial uploads, no local transfer files.
    EXPECT_THAT(namesIn(vaultRoot()), ElementsAre("data", "metadata.json.enc"));
    // Also confirms that the empty item exists, as readLocal would return empty Bytes for a
    // missing file too.
    EXPECT_EQ(namesIn(vaultRoot() / "data").size(), 3u);
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

TEST_F(FtpStorageBackendTest, UploadIsPassiveImageTypeAndRenamedIntoPlace) {
    auto store = backend();
    store.prepare();
    server->clearCommands();
    store.write(std::string("data/") + kUuid, patternBytes(64));

    const auto commands = server->commands();
    // libcurl tries EPSV before PASV unless told not to, so its absence has to be checked.
    EXPECT_THAT(commands, Not(::testing::Contains(HasSubstr("EPSV"))));
    const auto stor = std::find_if(commands.begin(), commands.end(),
                                   [](const std::string& c) { return c.starts_with("STOR "); });
    ASSERT_NE(stor, commands.end());
    // Drops the five characters of "STOR ". The name is taken from the log because the test cannot
    // know the suffix after .part- beforehand.
    const std::string partName = stor->substr(5);
    EXPECT_THAT(partName, ::testing::StartsWith(std::string(kUuid) + ".part-"));
    // Skips the first four log entries, which come before the folder walk. The data goes to the
    // part name and takes the real name only after STOR, so an upload that breaks off leaves the
    // old item whole.
    EXPECT_THAT(
        std::vector<std::string>(commands.begin() + 4, commands.end()),
        ElementsAre("CWD vaults", "CWD alpha", "CWD data", "PASV", "TYPE I", "STOR " + partName,
                    "RNFR " + partName, "RNTO " + std::string(kUuid), "QUIT"));
}

TEST_F(FtpStorageBackendTest, WriteReplacesAnExistingItemWhole) {
    auto store = backend();
    const std::string path = std::string("data/") + kUuid;
    // 5000 bytes followed by 10: had the second write gone over the first in place, 4990 old bytes
    // would remain at the end.
    store.write(path, patternBytes(5000, 1));
    const Bytes shorter = patternBytes(10, 2);
    store.write(path, shorter);

    EXPECT_EQ(store.read(path), shorter);
    EXPECT_THAT(namesIn(vaultRoot() / "data"), ElementsAre(kUuid));
}

// Servers that will not rename onto an existing name get the old item deleted first.
class FtpNoRenameOverTest : public FtpStorageBackendTest {
  protected:
    std::vector<std::string> serverFaults() const override {
        return {"RNTO@1=reply:553 Requested action not taken: file exists."};
    }
};

TEST_F(FtpNoRenameOverTest, WriteStillReplacesTheItem) {
    // Seeded on disk and not through the backend, so that the server has seen no RNTO before the
    // write under test.
    writeLocal(vaultRoot() / "data" / kUuid, patternBytes(5000, 1));
    const Bytes replacement = patternBytes(10, 2);

    backend().write(std::string("data/") + kUuid, replacement);

    EXPECT_EQ(readLocal(vaultRoot() / "data" / kUuid), replacement);
    EXPECT_THAT(namesIn(vaultRoot() / "data"), ElementsAre(kUuid));
}

// A size of 0 must count as present, so existence cannot be judged by a non-zero size. A folder
// and an absent name both give false.
TEST_F(FtpStorageBackendTest, ExistsIsTrueExactlyWhenTheServerKnowsTheItemsSize) {
    writeLocal(vaultRoot() / "data" / "empty", {});
    writeLocal(vaultRoot() / "data" / "full", patternBytes(3));
    std::filesystem::create_directories(vaultRoot() / "data" / "folder");
    struct Case {
        std::string path;
        bool expected;
    };
    auto store = backend();
    for (const auto& c : std::vector<Case>{{"data/empty", true},
                                           {"data/full", true},
                                           {"data/missing", false},
                                           {"data/folder", false},
                                           {"metadata.json.enc", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(store.exists(c.path), c.expected);
    }
}

TEST_F(FtpStorageBackendTest, ReadOfAMissingItemFailsAndLeavesNoDownloadFile) {
    auto store = backend();
    store.prepare();
    try {
        store.read(std::string("data/") + kUuid);
        FAIL() << "read of a missing item succeeded";
    } catch (const FtpError& error) {
        // The text names the last path component alone, without data/.
        EXPECT_EQ(std::string(error.what()),
                  std::string("Remote File ") + kUuid + " does not exist!");
    }
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

TEST_F(FtpStorageBackendTest, RemoveDeletesTheItemAndAcceptsAnAbsentOne) {
    writeLocal(vaultRoot() / "data" / "doomed", patternBytes(3));
    writeLocal(vaultRoot() / "data" / "kept", patternBytes(3));
    auto store = backend();

    store.remove("data/doomed");
    // This call meets a name that the previous one has just deleted and must still succeed, so
    // remove can be repeated.
    EXPECT_NO_THROW(store.remove("data/doomed"));
    EXPECT_NO_THROW(store.remove("elsewhere/never-there"));

    EXPECT_THAT(namesIn(vaultRoot() / "data"), ElementsAre("kept"));
    EXPECT_TRUE(std::filesystem::is_directory(vaultRoot() / "elsewhere"));  // the walk made it
}

TEST_F(FtpStorageBackendTest, CopyDuplicatesTheBytesIntoMissingFolders) {
    const Bytes content = patternBytes(70'000);
    writeLocal(vaultRoot() / "data" / "source", content);
    auto store = backend();

    // Both copies and copies/deeper are missing, so the target's walk has to create two folders.
    // The source is checked afterwards to show that it was not moved.
    store.copy("data/source", "copies/deeper/target");

    EXPECT_EQ(readLocal(vaultRoot() / "copies" / "deeper" / "target"), content);
    EXPECT_EQ(readLocal(vaultRoot() / "data" / "source"), content);
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

TEST_F(FtpStorageBackendTest, CopyOfAMissingSourceFailsWithoutCreatingTheTarget) {
    auto store = backend();
    store.prepare();
    // EXPECT_THROW checks the type alone. The inner catch compares the text and rethrows, so that
    // the outer macro still sees the FtpError.
    EXPECT_THROW(
        {
            try {
                store.copy("data/nothing", "data/target");
            } catch (const FtpError& error) {
                EXPECT_STREQ(error.what(), "Remote File nothing does not exist!");
                throw;
            }
        },
        FtpError);
    EXPECT_THAT(namesIn(vaultRoot() / "data"), IsEmpty());
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

TEST_F(FtpStorageBackendTest, DiskSpaceLocationIsNoneSoTheFixedQuotaApplies) {
    EXPECT_EQ(backend().diskSpaceLocation(), std::nullopt);
}

// exists has to throw here as well: returning false would make a failed login look like an absent
// item.
TEST_F(FtpStorageBackendTest, WrongPasswordFailsEveryOperation) {
    writeLocal(vaultRoot() / "data" / "item", patternBytes(3));
    auto settings = server->settings();
    settings.password = SecureBytes(std::string_view("not-the-password"));
    // Construction lies outside the try block below, so bad credentials must surface in the
    // operations and not here.
    FtpStorageBackend store(settings, std::chrono::seconds(5), tempFolder);

    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"prepare", [&] { store.prepare(); }},
        {"exists", [&] { store.exists("data/item"); }},
        {"read", [&] { store.read("data/item"); }},
        {"write", [&] { store.write("data/item", patternBytes(9)); }},
        {"remove", [&] { store.remove("data/item"); }},
        {"copy", [&] { store.copy("data/item", "data/other"); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            operation();
            ADD_FAILURE() << name << " succeeded with a wrong password";
        } catch (const FtpError& error) {
            EXPECT_STREQ(error.what(), "Wrong Username/password");
        }
    }
    // Read from disk, since this store cannot log in to show that write, remove and copy changed
    // nothing.
    EXPECT_EQ(readLocal(vaultRoot() / "data" / "item"), patternBytes(3));
    EXPECT_THAT(namesIn(vaultRoot() / "data"), ElementsAre("item"));
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

// Names that would end an FTP command line early and start another one.
TEST_F(FtpStorageBackendTest, LineBreaksAndNulInSettingsOrNamesAreRefusedBeforeConnecting) {
    using Change = std::function<void(FtpSettings&, std::string&)>;
    // The NUL cases give explicit lengths, 4, 8 and 7, because a plain C string would end at the
    // NUL: the password would shrink to the acceptable "pw" and test nothing.
    const std::vector<std::pair<std::string, Change>> cases = {
        {"host CR LF", [](FtpSettings& s, std::string&) { s.host = "127.0.0.1\r\nDELE x"; }},
        {"user LF", [](FtpSettings& s, std::string&) { s.username = "vaultuser\nDELE x"; }},
        {"password CR",
         [](FtpSettings& s, std::string&) {
             s.password = SecureBytes(std::string_view("pw\rDELE x"));
         }},
        {"password NUL",
         [](FtpSettings& s, std::string&) {
             s.password = SecureBytes(std::string_view("pw\0x", 4));
         }},
        {"remote path LF", [](FtpSettings& s, std::string&) { s.remotePath = "vaults/a\nDELE x"; }},
        {"remote path NUL",
         [](FtpSettings& s, std::string&) { s.remotePath = std::string("vaults\0x", 8); }},
        {"item name CR LF", [](FtpSettings&, std::string& item) { item = "data/x\r\nDELE y"; }},
        {"item folder NUL",
         [](FtpSettings&, std::string& item) { item = std::string("da\0ta/x", 7); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        FtpSettings settings = server->settings();
        std::string item = "data/item";
        // The change runs before the store is built and may alter the settings or the item name,
        // so one loop covers both kinds.
        change(settings, item);
        FtpStorageBackend store(settings, std::chrono::seconds(5), tempFolder);
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { store.write(item, patternBytes(4)); },
                 [&] { store.remove(item); },
                 [&] { store.exists(item); },
             }) {
            try {
                operation();
                ADD_FAILURE() << "accepted";
            } catch (const FtpError& error) {
                EXPECT_THAT(error.what(), HasSubstr("must not contain line breaks or NUL"));
            }
        }
    }
    // The log has collected over all the cases, so its emptiness shows that not even USER was
    // sent.
    EXPECT_THAT(server->commands(), IsEmpty());
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

}  // namespace
}  // namespace quillvex::testing

namespace quillvex::testing {
namespace {

TEST_F(FtpStorageBackendTest, ListGivesThePlainFilesOfAFolderWithTheServersTimes) {
    // The two files are set 30 and 28 hours back, well apart from the moment they were created, so
    // a listing that ignored modification times would fail.
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
    for (const char* name : {"older", "newer"}) {
        writeLocal(vaultRoot() / "data" / name, patternBytes(3));
    }
    std::filesystem::create_directories(vaultRoot() / "data" / "folder");
    std::filesystem::last_write_time(vaultRoot() / "data" / "older", stamp);
    std::filesystem::last_write_time(vaultRoot() / "data" / "newer", stamp + std::chrono::hours(2));

    const auto items = backend().list("data");

    ASSERT_TRUE(items.has_value());
    std::map<std::string, std::chrono::system_clock::time_point> byName;
    for (const auto& item : *items) byName[item.name] = item.modified;
    ASSERT_EQ(byName.size(), 2u) << "directories are not listed";
    // The listing is compared in whole seconds, so the stamp's fraction is cut; to_sys first moves
    // it from the file clock's epoch to the system clock's. Both files share the same fraction,
    // which keeps their difference at exactly two hours.
    const auto expected =
        std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(stamp));
    EXPECT_EQ(byName.at("older"), expected);
    EXPECT_EQ(byName.at("newer") - byName.at("older"), std::chrono::hours(2));
}

// A partial name is a non-empty item name, then .part- and exactly 16 lowercase hex digits. The
// false cases break this in turn: upper case, 15 digits, 17 digits, no item name and no suffix at
// all.
TEST_F(FtpStorageBackendTest, PartialUploadNamesAreRecognisedExactly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string(kUuid) + ".part-0123456789abcdef", true},
        {"metadata.json.enc.part-fedcba9876543210", true},
        {std::string(kUuid) + ".part-0123456789ABCDEF", false},
        {std::string(kUuid) + ".part-0123456789abcde", false},
        {std::string(kUuid) + ".part-0123456789abcdef0", false},
        {".part-0123456789abcdef", false},
        {kUuid, false},
    };
    const auto store = backend();
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(store.isLeftoverName(name), expected) << name;
}

class FtpNoMachineListingTest : public FtpStorageBackendTest {
  protected:
    std::vector<std::string> serverFaults() const override {
        return {"MLSD=reply:500 Command \"MLSD\" not understood."};
    }
};

// The folder does hold an item, so an empty list would be a false statement; nullopt says that the
// listing could not be had.
TEST_F(FtpNoMachineListingTest, ListIsNoneSoNothingIsJudgedStale) {
    writeLocal(vaultRoot() / "data" / "item", patternBytes(3));
    EXPECT_EQ(backend().list("data"), std::nullopt);
}

// The rename into place is refused after all bytes arrived: the partial file is deleted at
// once rather than left for a later clean-up.
class FtpRenameRefusedTest : public FtpStorageBackendTest {
  protected:
    std::vector<std::string> serverFaults() const override {
        return {"RNFR=reply:550 Not allowed."};
    }
};

TEST_F(FtpRenameRefusedTest, FailedUploadDeletesItsPartialFile) {
    auto store = backend();
    store.prepare();

    EXPECT_ANY_THROW(store.write(std::string("data/") + kUuid, patternBytes(5000)));

    EXPECT_THAT(namesIn(vaultRoot() / "data"), IsEmpty());
    // An empty folder would also result from an upload that never began. The log settles it: a
    // STOR must be there, and a DELE for the very name it used.
    const auto commands = server->commands();
    const auto stor = std::find_if(commands.begin(), commands.end(),
                                   [](const std::string& c) { return c.starts_with("STOR "); });
    ASSERT_NE(stor, commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "DELE " + stor->substr(5)),
              commands.end());
    EXPECT_THAT(leftoverTempFiles(), IsEmpty());
}

}  // namespace
}  // namespace quillvex::testing
