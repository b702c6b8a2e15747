#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/AtomicFile.h"
#include "store/StoreTestSupport.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::VaultFixture;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AtomicFileTest, ReplacesContentAndLeavesOnlyTheTarget) {
    TempDir dir;
    const fs::path target = dir.path() / "settings.json";
    writeFileAtomically(target, std::string_view("old"));
    writeFileAtomically(target, bytesOf("new content"));
    EXPECT_EQ(contentOf(target), "new content");
    EXPECT_EQ(VaultFixture::namesIn(dir.path()), std::set<std::string>{"settings.json"});
}

// A reader of the index (another store on the folder, say) may have it open at the moment a
// writer replaces it; Windows refuses that replace while the handle is open.
TEST(AtomicFileTest, AReplaceWaitsForAReaderThatHoldsTheTargetOpen) {
    TempDir dir;
    const fs::path target = dir.path() / "metadata.json.enc";
    writeFileAtomically(target, std::string_view("old"));
    std::promise<void> opened;
    std::thread reader([&] {
        std::ifstream held(target, std::ios::binary);
        opened.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    opened.get_future().wait();
    EXPECT_NO_THROW(writeFileAtomically(target, bytesOf("new content")));
    reader.join();
    EXPECT_EQ(contentOf(target), "new content");
    EXPECT_EQ(VaultFixture::namesIn(dir.path()), std::set<std::string>{"metadata.json.enc"});
}

TEST(AtomicFileTest, WritesInPiecesAndAbandonsWithoutCommit) {
    TempDir dir;
    const fs::path target = dir.path() / "blob";
    writeFileAtomically(target, std::string_view("kept"));
    {
        AtomicFile file(target);
        file.write(bytesOf("never "));
        file.write(bytesOf("committed"));
    }
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(VaultFixture::namesIn(dir.path()), std::set<std::string>{"blob"});

    AtomicFile file(target);
    file.write(bytesOf("one "));
    file.write(bytesOf("two"));
    file.commit();
    EXPECT_EQ(contentOf(target), "one two");
    EXPECT_THROW(file.commit(), std::logic_error);
}

TEST(AtomicFileTest, FailureNamesTheTargetAndKeepsItsFolderClean) {
    TempDir dir;
    try {
        writeFileAtomically(dir.path() / "missing" / "file", std::string_view("x"));
        FAIL() << "writing into a missing folder succeeded";
    } catch (const std::system_error& e) {
        const std::string named = (fs::path("missing") / "file").string();
        EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
    fs::create_directories(dir.path() / "occupied" / "child");
    EXPECT_THROW(writeFileAtomically(dir.path() / "occupied", std::string_view("x")),
                 std::system_error);
    EXPECT_EQ(VaultFixture::namesIn(dir.path()), std::set<std::string>{"occupied"});
}

TEST(AtomicFileTest, ModeDecidesPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX file modes do not exist on Windows";
#else
    TempDir dir;
    const mode_t previous = ::umask(022);
    writeFileAtomically(dir.path() / "shared", std::string_view("x"));
    writeFileAtomically(dir.path() / "private", std::string_view("x"), AtomicFileMode::kOwnerOnly);
    ::umask(previous);
    const auto permissions = [](const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };
    using P = fs::perms;
    EXPECT_EQ(permissions(dir.path() / "shared"),
              P::owner_read | P::owner_write | P::group_read | P::others_read);
    EXPECT_EQ(permissions(dir.path() / "private"), P::owner_read | P::owner_write);
#endif
}

TEST(AtomicFileTest, RecognisesItsTemporaryNames) {
    EXPECT_TRUE(AtomicFile::isTemporaryName(".metadata.json.enc.tmp-abc123"));
    EXPECT_TRUE(AtomicFile::isTemporaryName(".x.tmp-000000"));
    for (const char* name : {"metadata.json.enc", ".metadata.json.enc", "a.tmp-abc123",
                             ".x.tmp-abc12", ".x.tmp-abc1234", ".x.tmp_abc123"}) {
        EXPECT_FALSE(AtomicFile::isTemporaryName(name)) << name;
    }
}

}  // namespace
}  // namespace quillvex
