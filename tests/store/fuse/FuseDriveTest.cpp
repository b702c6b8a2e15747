/*
 * Drives a vault mounted as a FUSE drive with ordinary file calls and command-line tools, and
 * compares what comes back with what went in. A call on a path of the drive goes through the
 * kernel to FuseDrive, on to FuseOperations and VaultStore, and ends in the vault folder of a
 * LocalStorageBackend. Content is judged in three ways: through the live drive, after a remount
 * that builds all three objects anew, and by a second store opened straight on the vault folder.
 * The fixture gives each test its own temporary folder for vault, mount point and spill files, and
 * skips where /dev/fuse cannot be opened for reading and writing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/fuse/FuseDrive.h"
#include "store/fuse/FuseOperations.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
// that the file exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream closes at the end of the function, so a file on the drive has been opened, written
// and closed when this returns.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Keeps the low byte of each generated number, so zero bytes and line ends occur too. The same
// length and seed give the same bytes on every run.
std::string randomText(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    std::mt19937 random(seed);
    for (auto& c : text) c = static_cast<char>(random());
    return text;
}

// Runs a shell command; its output, and whether it exited with 0.
struct Outcome {
    bool ok = false;
    std::string output;
};

// The shell merges error output into the pipe, so a test that expects empty output also fails on a
// warning. In a chain joined by && the redirection binds to the last command only.
Outcome run(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    // Reads until the pipe is at its end before pclose, because a command that fills the pipe
    // would otherwise block or be cut off.
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.output.append(buffer, got);
    // pclose gives the wait status, which is 0 only for a normal exit with code 0; death by a
    // signal counts as failure too.
    outcome.ok = ::pclose(pipe) == 0;
    return outcome;
}

// Wraps the path in single quotes, where the shell takes spaces, #, ? and % literally. A single
// quote inside closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Every regular file below `root` by its relative path, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto relative = fs::relative(item.path(), root).string();
        // Folders get a marker instead of bytes, so a missing empty folder makes two trees differ.
        tree[relative] = item.is_directory() ? std::string("<folder>") : readText(item.path());
    }
    return tree;
}

/// A vault in a local folder, its store, and the store mounted as a drive.
class FuseDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip leaves SetUp before anything is built, but TearDown still runs; this is why
        // unmount() must cope with null pointers.
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
        fs::create_directories(vault());
        fs::create_directories(mountPoint());
        fs::create_directories(spill());
        key_ = crypto_.randomKey();
        mount();
    }
    void TearDown() override { unmount(); }

    fs::path vault() const { return root_.path() / "vault"; }
    fs::path mountPoint() const { return root_.path() / "drive"; }
    fs::path spill() const { return root_.path() / "spill"; }
    fs::path on(const std::string& name) const { return mountPoint() / name; }

    // Builds from the bottom up: operations_ works on *store_, and drive_ on *operations_. The
    // store has to be attached before the drive starts to answer calls.
    void mount() {
        store_ = std::make_unique<VaultStore>();
        store_->attach(key_, std::make_shared<LocalStorageBackend>(vault()));
        FuseOperations::Options options;
        options.spillFolder = spill();
        options.memoryLimit = kMemoryLimit;
        options.uid = ::getuid();
        options.gid = ::getgid();
        operations_ = std::make_unique<FuseOperations>(*store_, crypto_, options);
        drive_ = std::make_unique<FuseDrive>(*operations_);
        // The callback only raises a flag. It is atomic so that the callback may run on another
        // thread than the test that polls it.
        drive_->mount(mountPoint(), [this] { lost_ = true; });
    }
    // Takes down in the reverse order of mount(), so no object outlives the one it works on. The
    // pointers are emptied, so a second call, or one without a mount, does nothing.
    void unmount() {
        if (drive_) drive_->unmount();
        drive_.reset();
        operations_.reset();
        if (store_) store_->detach();
        store_.reset();
    }
    /// As a lock and the next unlock do: everything is read again from the vault folder.
    void remount() {
        unmount();
        mount();
    }
    /// A second store over the same vault folder: what is durable there, not in this memory.
    std::optional<Bytes> readFromDisk(const std::string& path) {
        // Shares only the key and the folder with store_, which may still be attached, so changes
        // the drive merely holds in memory do not show up here. A path the vault does not know
        // gives nullopt.
        VaultStore other;
        other.attach(key_, std::make_shared<LocalStorageBackend>(vault()));
        auto content = other.readFile(path);
        other.detach();
        return content;
    }

    // 262144 bytes, small enough that tests can exceed it with files of a megabyte or so. They
    // state their sizes as multiples of it, so a change here moves those sizes along.
    static constexpr std::size_t kMemoryLimit = std::size_t{256} << 10;
    // Declared first and therefore destroyed last: the folder is still there while the other
    // members go.
    TempDir root_;
    CryptoEngine crypto_;
    SecureBytes key_;
    std::unique_ptr<VaultStore> store_;
    std::unique_ptr<FuseOperations> operations_;
    std::unique_ptr<FuseDrive> drive_;
    std::atomic<bool> lost_{false};
};

TEST_F(FuseDriveTest, CopiedTreeWithAwkwardNamesComesBackByteForByte) {
    const fs::path source = root_.path() / "source";
    const std::vector<std::string> names = {"plain.txt", "with space.txt",  "100%.txt",
                                            "hash#tag",  "why?.md",         "naïve café ✓.txt",
                                            "empty.bin", "日本語/深い/file"};
    unsigned seed = 7;
    for (const auto& name : names) {
        // Needed for the last name, which has two folders of its own; for the others the parent is
        // the source folder itself.
        fs::create_directories((source / name).parent_path());
        writeText(source / name, name == "empty.bin" ? "" : randomText(1000 + seed * 997, seed));
        ++seed;
    }
    fs::create_directories(source / "empty folder");
    // 3 * 262144 + 12345 = 798777 bytes, so this one file goes past the memory limit while the
    // others stay far below it.
    writeText(source / "big.bin", randomText(3 * kMemoryLimit + 12345, 99));

    // The target must not exist yet: cp then makes "copy" the counterpart of the source folder,
    // where an existing one would receive a "source" folder inside.
    ASSERT_TRUE(run("cp -r " + quoted(source) + " " + quoted(on("copy"))).ok);
    EXPECT_EQ(treeOf(on("copy")), treeOf(source));
    remount();
    EXPECT_EQ(treeOf(on("copy")), treeOf(source));
    // The names are stored as they are: the vault's own listing holds them.
    EXPECT_TRUE(store_->isFile("/copy/hash#tag"));
    EXPECT_TRUE(store_->isFile("/copy/naïve café ✓.txt"));
    EXPECT_TRUE(store_->isDirectory("/copy/empty folder"));
}

TEST_F(FuseDriveTest, RsyncIntoTheDriveAndAgainFindsNothingToChange) {
    const fs::path source = root_.path() / "source";
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(source / ("d" + std::to_string(i % 4)));
        // Spreads 20 files over d0 to d3, five in each, with lengths from 5000 to 5019 bytes.
        writeText(source / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i)),
                  randomText(5000 + i, i));
    }
    // The slash after the source makes rsync copy its contents and not the folder itself. Times
    // are not carried over by -r alone, so --checksum lets the bytes decide what has changed.
    const auto first = run("rsync -r --checksum " + quoted(source) + "/ " + quoted(on("r")) + "/");
    ASSERT_TRUE(first.ok) << first.output;
    remount();
    EXPECT_EQ(treeOf(on("r")), treeOf(source));
    const auto again = run("rsync -r --checksum --itemize-changes " + quoted(source) + "/ " +
                           quoted(on("r")) + "/");
    ASSERT_TRUE(again.ok) << again.output;
    // With --itemize-changes each transferred file would print a line, so empty output means that
    // the second run found every file equal.
    EXPECT_EQ(again.output, "");
}

TEST_F(FuseDriveTest, EditorSaveThroughTemporaryAndRenameReplacesTheFile) {
    writeText(on("notes.txt"), "first draft");
    const std::string saved = "second draft, longer than the first";
    // O_EXCL makes the open fail if the name is already taken, so the write surely goes to a new
    // file.
    const int fd = ::open(on(".notes.txt.swp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, saved.data(), saved.size()), static_cast<ssize_t>(saved.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(::rename(on(".notes.txt.swp").c_str(), on("notes.txt").c_str()), 0);
    EXPECT_EQ(readText(on("notes.txt")), saved);
    EXPECT_FALSE(fs::exists(on(".notes.txt.swp")));
    remount();
    EXPECT_EQ(readText(on("notes.txt")), saved);
    // Only one name should be left in the root of the drive, so the first one listed has to be the
    // saved file and not the temporary one.
    EXPECT_EQ(fs::directory_iterator(mountPoint())->path().filename(), "notes.txt");
}

TEST_F(FuseDriveTest, FsyncMakesAnOpenFileDurableAndCloseMakesItDurable) {
    const int fd = ::open(on("journal.log").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "entry one\n", 10), 10);
    ASSERT_EQ(::fsync(fd), 0);
    // A second store reading the vault folder sees it while the file is still open.
    EXPECT_EQ(readFromDisk("/journal.log"), toBytes("entry one\n"));
    // Overwrites five bytes in place without another fsync, so the size stays 10 and the second
    // look at the disk depends on close alone.
    ASSERT_EQ(::pwrite(fd, "ENTRY", 5, 0), 5);
    struct stat attributes {};
    ASSERT_EQ(::fstat(fd, &attributes), 0);
    EXPECT_EQ(attributes.st_size, 10);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(readFromDisk("/journal.log"), toBytes("ENTRY one\n"));
}

TEST_F(FuseDriveTest, FileLargerThanTheMemoryLimitWrittenAtRandomAndReadBack) {
    std::string expected = randomText(6 * kMemoryLimit + 4321, 3);
    writeText(on("large.bin"), expected);
    // Random writes into the file as a database would make them, on an existing file.
    const int fd = ::open(on("large.bin").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The list is evaluated once, before the loop. The file has 1577185 bytes, so the last offset
    // is 1577183 and its four bytes run two past the end: the file grows to 1577187, and replace()
    // lengthens the expected string likewise.
    for (const std::size_t offset : {std::size_t{5}, 4 * kMemoryLimit + 3, expected.size() - 2}) {
        ASSERT_EQ(::pwrite(fd, "XYZW", 4, static_cast<off_t>(offset)), 4);
        expected.replace(offset, 4, "XYZW");
    }
    // Cuts off the last of the bytes just appended, which leaves 1577186, before the changes have
    // been closed.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(expected.size() - 1)), 0);
    expected.pop_back();
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(readText(on("large.bin")), expected);
    remount();
    EXPECT_EQ(readText(on("large.bin")), expected);
    // Reads that jump about inside the stored file.
    const int reader = ::open(on("large.bin").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // Goes forward, back and forward again: 1310720, 100 and 786439. Each offset leaves more than
    // 64 bytes to the end, so a short read is an error.
    for (const std::size_t offset : {5 * kMemoryLimit, std::size_t{100}, 3 * kMemoryLimit + 7}) {
        char piece[64];
        ASSERT_EQ(::pread(reader, piece, sizeof piece, static_cast<off_t>(offset)), 64);
        EXPECT_EQ(std::string(piece, 64), expected.substr(offset, 64));
    }
    ::close(reader);
    // Every descriptor this test opened is closed by now, so the spill folder must hold nothing
    // more.
    EXPECT_TRUE(fs::is_empty(spill()));
}

TEST_F(FuseDriveTest, SqliteDatabaseSurvivesLockAndUnlock) {
    if (!run("command -v sqlite3").ok) GTEST_SKIP() << "sqlite3 is not installed";
    const auto db = quoted(on("data base.sqlite"));
    // One process creates, fills, updates and deletes, so the database file is written in several
    // separate transactions before the remount.
    const auto made =
        run("sqlite3 " + db +
            " \"create table t(k integer primary key, v text);"
            " with recursive n(i) as (select 1 union all select i+1 from n where i<2000)"
            " insert into t(v) select hex(randomblob(100)) from n;"
            " update t set v='changed' where k % 7 = 0; delete from t where k % 11 = 0;\"");
    ASSERT_TRUE(made.ok) << made.output;
    remount();
    const auto counted = run(
        "sqlite3 " + db + " \"pragma integrity_check; select count(*), sum(v='changed') from t;\"");
    ASSERT_TRUE(counted.ok) << counted.output;
    // Keys run from 1 to 2000. Deleting the multiples of 11 removes 181 and leaves 1819. Of the
    // 285 multiples of 7 that were changed, the 25 multiples of 77 are deleted as well, which
    // leaves 260.
    EXPECT_EQ(counted.output, "ok\n1819|260\n");
}

TEST_F(FuseDriveTest, GitCloneIntoTheDriveLeavesACleanWorkingTree) {
    const fs::path origin = root_.path() / "origin";
    // The origin lies outside the drive, and the committer is given on the command line so that
    // the commit does not depend on the git settings of the machine.
    const auto made = run("git init -q " + quoted(origin) + " && cd " + quoted(origin) +
                          " && mkdir -p src && echo 'int main() {}' > src/main.cpp"
                          " && echo readme > 'READ ME.md' && git add -A"
                          " && git -c user.name=t -c user.email=t@example.com commit -qm one");
    ASSERT_TRUE(made.ok) << made.output;
    const auto cloned = run("git clone -q " + quoted(origin) + " " + quoted(on("clone")));
    ASSERT_TRUE(cloned.ok) << cloned.output;
    remount();
    const auto status =
        run("cd " + quoted(on("clone")) + " && git status --porcelain && git fsck --no-progress");
    ASSERT_TRUE(status.ok) << status.output;
    // Porcelain status prints a line for each changed or untracked file, and fsck reports damaged
    // objects, so both must be silent.
    EXPECT_EQ(status.output, "");
    EXPECT_EQ(readText(on("clone/src/main.cpp")), "int main() {}\n");
}

TEST_F(FuseDriveTest, WhatTheStoreCannotHoldAnswersTheExpectedErrno) {
    writeText(on("file"), "x");
    fs::create_directories(on("folder/inner"));
    struct Refusal {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // The calls run in this order on the same file and folder. Each relies on the ones before it
    // having been refused, or its own target would be gone or of another kind.
    const std::vector<Refusal> refusals = {
        {"hard link", [&] { return ::link(on("file").c_str(), on("link").c_str()); }, EPERM},
        {"symbolic link", [&] { return ::symlink("file", on("symlink").c_str()); }, EPERM},
        {"fifo", [&] { return ::mkfifo(on("fifo").c_str(), 0600); }, EPERM},
        {"set xattr", [&] { return ::setxattr(on("file").c_str(), "user.a", "b", 1, 0); }, ENOTSUP},
        {"get xattr",
         [&] {
             char value[8];
             return static_cast<int>(::getxattr(on("file").c_str(), "user.a", value, sizeof value));
         },
         ENOTSUP},
        {"give away", [&] { return ::chown(on("file").c_str(), 12345, 12345); }, EPERM},
        {"remove full folder", [&] { return ::rmdir(on("folder").c_str()); }, ENOTEMPTY},
        {"unlink a folder", [&] { return ::unlink(on("folder").c_str()); }, EISDIR},
        {"folder over a file", [&] { return ::rename(on("folder").c_str(), on("file").c_str()); },
         ENOTDIR},
        {"file over a folder", [&] { return ::rename(on("file").c_str(), on("folder").c_str()); },
         EISDIR},
        {"folder into itself",
         [&] { return ::rename(on("folder").c_str(), on("folder/inner/x").c_str()); }, EINVAL},
        {"file below a file",
         [&] { return ::open(on("file/child").c_str(), O_CREAT | O_WRONLY, 0600); }, ENOTDIR},
        {"make an existing folder", [&] { return ::mkdir(on("folder").c_str(), 0700); }, EEXIST},
        {"open a missing file", [&] { return ::open(on("missing").c_str(), O_RDONLY); }, ENOENT},
    };
    for (const auto& refusal : refusals) {
        // Cleared before each call, so that an error left by the previous one cannot pass for the
        // expected answer.
        errno = 0;
        EXPECT_EQ(refusal.call(), -1) << refusal.what;
        EXPECT_EQ(errno, refusal.expected) << refusal.what;
    }
    // Modes and times are taken without complaint (cp -p, rsync -a, tar), and nothing moved.
    EXPECT_EQ(::chmod(on("file").c_str(), 0600), 0);
    // Null times ask for the current time on both stamps.
    EXPECT_EQ(::utimensat(AT_FDCWD, on("file").c_str(), nullptr, 0), 0);
    EXPECT_EQ(readText(on("file")), "x");
    EXPECT_TRUE(store_->isDirectory("/folder/inner"));
}

TEST_F(FuseDriveTest, UnlinkedAndRenamedOpenFilesFollowTheirNames) {
    // A file removed while it is written is not brought back by its close.
    const int gone = ::open(on("gone.tmp").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(::write(gone, "abc", 3), 3);
    ASSERT_EQ(::unlink(on("gone.tmp").c_str()), 0);
    ASSERT_EQ(::close(gone), 0);
    EXPECT_FALSE(fs::exists(on("gone.tmp")));
    // A file renamed while open is stored under its new name.
    const int moved = ::open(on("draft").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(moved, 0);
    ASSERT_EQ(::write(moved, "one", 3), 3);
    ASSERT_EQ(::rename(on("draft").c_str(), on("final").c_str()), 0);
    // The descriptor was opened under the old name; this second write has to land behind the first
    // and reach the new name, giving "onetwo".
    ASSERT_EQ(::write(moved, "two", 3), 3);
    ASSERT_EQ(::close(moved), 0);
    remount();
    EXPECT_FALSE(fs::exists(on("draft")));
    EXPECT_EQ(readText(on("final")), "onetwo");
}

TEST_F(FuseDriveTest, ASecondUserCannotEnterTheDrive) {
    if (::getuid() != 0) GTEST_SKIP() << "making a second user takes root";
    // Creates the account only if id does not find it, so repeated runs on one machine work.
    run("id quillvex-probe || useradd --no-create-home --shell /usr/sbin/nologin quillvex-probe");
    writeText(on("secret.txt"), "mine");
    const auto probe = run("runuser -u quillvex-probe -- cat " + quoted(on("secret.txt")));
    EXPECT_FALSE(probe.ok);
    // A failing command alone would prove little, since runuser could fail for other reasons; the
    // message shows that the access itself was denied.
    EXPECT_NE(probe.output.find("Permission denied"), std::string::npos) << probe.output;
    const auto list = run("runuser -u quillvex-probe -- ls " + quoted(mountPoint()));
    EXPECT_FALSE(list.ok) << list.output;
}

TEST_F(FuseDriveTest, UnmountFromOutsideIsReportedAsALostDrive) {
    EXPECT_FALSE(lost_);
    ASSERT_TRUE(run("fusermount3 -u " + quoted(mountPoint())).ok);
    // Polls for up to 500 * 10 ms = 5 seconds, because the report may come some time after
    // fusermount3 has returned.
    for (int i = 0; i < 500 && !lost_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(lost_);
}

TEST_F(FuseDriveTest, UnmountReturnsWhileAFileIsLeftOpenAndKeepsWhatWasClosed) {
    writeText(on("closed.txt"), "kept");
    const int fd = ::open(on("open.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "unsaved", 7), 7);
    // Only open.txt counts: closed.txt was written too, but its close has already stored it.
    EXPECT_EQ(operations_->unsavedFiles(), 1u);
    operations_->refuseOpens();
    errno = 0;
    EXPECT_EQ(::open(on("closed.txt").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    // The descriptor is still open on purpose, so the unmount has to end within its own time limit
    // and not wait for the close. TearDown calls unmount on the same drive once more.
    drive_->unmount(std::chrono::milliseconds(200));
    // An unmount asked for by the program itself must not be reported as a lost drive.
    EXPECT_FALSE(lost_);
    ::close(fd);
    EXPECT_EQ(readFromDisk("/closed.txt"), toBytes("kept"));
}

TEST_F(FuseDriveTest, WritesRefusedAfterTheCutStoreNothingMore) {
    const int fd = ::open(on("late.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "before", 6), 6);
    operations_->refuseWrites();
    errno = 0;
    EXPECT_EQ(::write(fd, "after", 5), -1);
    EXPECT_EQ(errno, EROFS);
    // Close is the moment the content would be stored, so the refusal has to show here too, or the
    // program would believe its data was kept.
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(::mkdir(on("new").c_str(), 0700), -1);
    // The six bytes were accepted before the cut but never synced or closed, so the vault does not
    // even know the name.
    EXPECT_EQ(readFromDisk("/late.txt"), std::nullopt);
}

}  // namespace
}  // namespace quillvex
