#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "PreferencesStoreFixture.h"
#include "platform/linux/KeyFileSecretProtector.h"

// The preferences store where POSIX itself is the subject: file modes under any umask, other
// processes made with fork, a writer killed by the kernel, the XDG folders.

namespace quillvex {
namespace {

/// Runs `work` in a forked child and gives its wait status; the child exits 0 when `work`
/// returns, 1 when it throws.
int runInChild(const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(PreferencesStoreTest, FilesAreTheOwnersOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0000}, mode_t{0077}}) {
        SCOPED_TRACE(mask);
        const auto folder = dir.path() / ("umask" + std::to_string(mask)) / "Quillvex";
        const mode_t previous = umask(mask);
        {
            PreferencesStore store(
                folder / "preferences.json",
                std::make_shared<KeyFileSecretProtector>(folder / "protection.key"));
            store.setText(prefkeys::kFtpPassword, "pw");
            store.setText(prefkeys::kDriveLetter, "Y:");  // a second write replaces the file
        }
        umask(previous);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder / "preferences.json"), 0600u);
        EXPECT_EQ(modeOf(folder / "preferences.json.lock"), 0600u);
        EXPECT_EQ(modeOf(folder / "protection.key"), 0600u);
    }
}

TEST_F(PreferencesStoreTest, TwoProcessesWritingAtOnceLoseNoKey) {
    open()->setText(prefkeys::kDriveLetter, "Y:");
    constexpr int kKeysEach = 40;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            char go;
            close(start[1]);
            if (read(start[0], &go, 1) != 0) _exit(2);  // both start when the pipe closes
            try {
                PreferencesStore store(file, protector);
                for (int i = 0; i < kKeysEach; ++i) store.setInt(prefix + std::to_string(i), i);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto store = open();
    EXPECT_EQ(store->driveLetter(), "Y:");
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kKeysEach; ++i)
            EXPECT_EQ(store->getInt(prefix + std::to_string(i)), i) << prefix << i;
    }
}

TEST_F(PreferencesStoreTest, AProcessKilledInsideTheWriterLeavesTheEarlierFileIntact) {
    open()->setText(prefkeys::kDriveLetter, "Y:");
    const std::string before = readAll(file);
    // The child may write 4 KiB per file; its 1 MiB value makes the kernel kill it (SIGXFSZ)
    // in the middle of writing the new content.
    const int status = runInChild([&] {
        const rlimit noCore{0, 0};
        const rlimit fileSize{4096, 4096};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &fileSize);
        PreferencesStore store(file, protector);
        store.setText(prefkeys::kRegisteredVoiceEmbedding, std::string(1 << 20, 'v'));
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "not killed mid-write: " << status;
    EXPECT_EQ(readAll(file), before);
    auto store = open();
    EXPECT_EQ(store->driveLetter(), "Y:");
    EXPECT_FALSE(store->contains(prefkeys::kRegisteredVoiceEmbedding));
}

// A FIFO would hold the program for ever, /dev/zero never ends, a huge file takes the memory:
// each is refused at once with an error that names the file.
TEST_F(PreferencesStoreTest, AFifoADeviceOrAHugeFileIsRefusedAtOnceNamingTheFile) {
    const std::vector<std::function<void()>> plants = {
        [this] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
        [this] { std::filesystem::create_symlink("/dev/zero", file); },
        [this] {
            std::ofstream(file).close();
            std::filesystem::resize_file(file, std::uint64_t{200} << 20);
        },
    };
    for (std::size_t i = 0; i < plants.size(); ++i) {
        SCOPED_TRACE(i);
        std::filesystem::remove(file);
        plants[i]();
        try {
            open();
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot load the preferences file " +
                                                 file.string() + ": it is not a regular file"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(PreferencesStoreTest, DefaultDirectoryFollowsOverrideThenXdg) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdgValue = savedXdg ? savedXdg : "";
    const char* saved = std::getenv("QUILLVEX_CONFIG_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("QUILLVEX_CONFIG_DIR", "/tmp/qv-override", 1);
    EXPECT_EQ(PreferencesStore::defaultDirectory(), "/tmp/qv-override");
    unsetenv("QUILLVEX_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(PreferencesStore::defaultDirectory(), "/tmp/xdg/Quillvex");
    if (saved) setenv("QUILLVEX_CONFIG_DIR", savedValue.c_str(), 1);
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", savedXdgValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quillvex
