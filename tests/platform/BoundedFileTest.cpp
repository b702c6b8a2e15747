#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/BoundedFile.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

constexpr std::uint64_t kLimit = 1000;

TEST(BoundedFileTest, ReadsARegularFileUpToTheLimitAndNothingElse) {
    TempDir dir;
    const auto file = dir.path() / "file";
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::optional<std::string> content;  // none: absent
        std::string error;                   // set: refused with this text after the path
    };
    const std::vector<Case> cases = {
        {"absent", [] {}, std::nullopt, ""},
        {"empty", [&] { std::ofstream(file).close(); }, std::string(), ""},
        {"at the limit", [&] { std::ofstream(file) << std::string(kLimit, 'x'); },
         std::string(kLimit, 'x'), ""},
        {"one byte over", [&] { std::ofstream(file) << std::string(kLimit + 1, 'x'); },
         std::nullopt, "is larger than 1000 bytes"},
        {"huge and sparse",
         [&] {
             std::ofstream(file).close();
             std::filesystem::resize_file(file, std::uint64_t{1} << 32);
         },
         std::nullopt, "is larger than 1000 bytes"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, std::nullopt,
         "is not a regular file"},
#ifndef _WIN32
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt,
         "is not a regular file"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
         std::nullopt, "is not a regular file"},
        {"a link to a regular file",
         [&] {
             std::ofstream(dir.path() / "target") << "linked";
             std::filesystem::create_symlink(dir.path() / "target", file);
         },
         std::string("linked"), ""},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.plant();
        if (c.error.empty()) {
            EXPECT_EQ(BoundedFile::read(file, kLimit), c.content);
        } else {
            try {
                BoundedFile::read(file, kLimit);
                ADD_FAILURE() << "read";
            } catch (const UnfitFileError& error) {
                EXPECT_NE(std::string(error.what()).find(file.string() + " " + c.error),
                          std::string::npos)
                    << error.what();
            }
        }
    }
}

}  // namespace
}  // namespace quillvex
