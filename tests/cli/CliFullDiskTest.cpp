// A vault on a full disk, through the command line: Linux only, as the small disk is a tmpfs
// mounted for the test (mount(2), as root).

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "CliTestFixture.h"

namespace quillvex {
namespace {

/// A file system of its own, as small as asked, for as long as the object lives; mounting one
/// needs root, so `mounted` says whether it could be made.
class SmallDisk {
  public:
    SmallDisk(std::filesystem::path where, const std::string& size) : where_(std::move(where)) {
        std::filesystem::create_directories(where_);
        const std::string options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string error_;
};

/// A vault on a disk of 1 MiB.
class CliFullDiskTest : public CliEndToEndTest {
  protected:
    void SetUp() override {
        if (!disk.mounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (" << disk.error()
                         << "; it needs root)";
        vault = home.path() / "disk" / "vault";
    }

    SmallDisk disk{home.path() / "disk", "1m"};
};

TEST_F(CliFullDiskTest, AFullDiskRefusesWithInsufficientStorageAndKeepsEverythingBefore) {
    createVault(1);
    std::map<std::string, std::string> acknowledged;
    {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty());
        unsigned status = 0;
        for (int i = 0; i < 64 && status != 507; ++i) {
            const std::string name = "file-" + std::to_string(i);
            const std::string text(96 * 1024, static_cast<char>('a' + i % 26));
            status = upload(url, name, text);
            if (status == 201) acknowledged[name] = text;
        }
        EXPECT_EQ(status, 507u) << "the disk never filled";
        EXPECT_FALSE(acknowledged.empty());
        // Replacing a stored file on the full disk is refused too, and leaves the old bytes.
        EXPECT_EQ(upload(url, "file-0", std::string(512 * 1024, 'z')), 507u);
        for (const auto& [name, text] : acknowledged)
            EXPECT_EQ(download(url, name), text) << name;
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    }
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty()) << "the index opens";
    for (const auto& [name, text] : acknowledged)
        EXPECT_EQ(download(url, name), text) << name;
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

/// Writes `path` until the disk holding it has no room left.
void fillDisk(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

/// Gives back one page of the disk that `path` filled.
void freeOnePage(const std::filesystem::path& path) {
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - std::min<std::uintmax_t>(size, 4096));
}

// An overwrite whose blob fitted but whose index did not, a COPY and a MOVE over folders, all
// answered 507: none of them changes what is served, then or once the disk has room again.
TEST_F(CliFullDiskTest, ChangesRefusedOnAFullDiskChangeNothingThenOrLater) {
    const auto filler = home.path() / "disk" / "filler";
    createVault(1);
    const std::map<std::string, std::string> files = {{"kept.txt", "kept"},
                                                      {"src/a.txt", "source a"},
                                                      {"copied/b.txt", "copy target b"},
                                                      {"moved/c.txt", "move target c"}};
    const auto expectUnchanged = [&](const std::string& url, const char* when) {
        for (const auto& [name, text] : files) EXPECT_EQ(download(url, name), text) << when << name;
    };
    {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty());
        for (const char* folder : {"src", "copied", "moved"})
            ASSERT_EQ(statusOf("MKCOL", url + folder), 201u);
        for (const auto& [name, text] : files) ASSERT_EQ(upload(url, name, text), 201u) << name;

        // No room at all: the last change whose record did not fit is refused; then room for
        // a small blob, but not for the index that would name it.
        fillDisk(filler);
        unsigned status = 0;
        for (int i = 0; i < 200 && status != 507; ++i) {
            status = statusOf("MKCOL", url + "full-" + std::to_string(i));
        }
        ASSERT_EQ(status, 507u) << "the disk never filled";
        freeOnePage(filler);
        EXPECT_EQ(upload(url, "kept.txt", "overwritten"), 507u);
        const auto transfer = [&](const char* method, const char* from, const char* to) {
            return testing::httpRequest(method, url + from, {},
                                        {{"Destination", url + to}, {"Overwrite", "T"}})
                .status;
        };
        EXPECT_EQ(transfer("COPY", "src", "copied"), 507u);
        EXPECT_EQ(transfer("MOVE", "src", "moved"), 507u);
        expectUnchanged(url, "refused: ");

        // Room again: the next change is stored, and nothing refused comes with it.
        std::filesystem::remove(filler);
        EXPECT_EQ(upload(url, "after.txt", "after"), 201u);
        expectUnchanged(url, "after room came back: ");
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    }
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty()) << "the index opens";
    expectUnchanged(url, "unlocked again: ");
    EXPECT_EQ(download(url, "after.txt"), "after");
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

}  // namespace
}  // namespace quillvex
