#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "DavPeerFixture.h"
#include "platform/RcloneLogin.h"
#include "store/VaultLayout.h"

namespace quillvex {
namespace {

using davtest::runCommand;
namespace fs = std::filesystem;

class DavRcloneTest : public davtest::DavPeerFixture {
  protected:
    void SetUp() override {
        if (!davtest::programAvailable("rclone")) GTEST_SKIP() << "rclone is not installed";
        DavPeerFixture::SetUp();
    }

    /// rclone against the server as an on-the-fly remote, with no configuration file and the
    /// login in its environment, as the drive hands it over.
    davtest::CommandResult rclone(const std::string& arguments) {
        return runCommand("RCLONE_WEBDAV_USER=quillvex RCLONE_WEBDAV_PASS=" +
                          std::string(RcloneLogin::obscure(password).view()) +
                          " rclone --config /dev/null --webdav-url " + url +
                          " --low-level-retries 1 --retries 1 " + arguments);
    }

    static void writeFile(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    /// A tree with nested folders, names with spaces, "&" and non-ASCII letters, an empty
    /// file and one of a few megabytes.
    void makeTree(const fs::path& root) {
        std::mt19937 random(7);
        std::string large(3 << 20, '\0');
        for (auto& c : large) c = static_cast<char>(random());
        writeFile(root / "readme.txt", "top level\n");
        writeFile(root / "empty.bin", "");
        writeFile(root / "large.bin", large);
        writeFile(root / "docs" / "a&b notes.txt", "ampersand and space");
        writeFile(root / "docs" / "d\xC3\xA9j\xC3\xA0 vu.txt", "accents");
        writeFile(root / "docs" / "deep" / "deeper" / "leaf.txt", "leaf");
    }

    davtest::TempFolder local;
};

TEST_F(DavRcloneTest, TreeRoundTripsThroughCopyCheckMoveAndDelete) {
    const auto source = local.path() / "source";
    makeTree(source);

    auto result = rclone("copy " + source.string() + " :webdav:tree");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    result = rclone("check --download " + source.string() + " :webdav:tree");
    EXPECT_EQ(result.exitCode, 0) << result.output;

    result = rclone("lsjson -R :webdav:tree");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::int64_t> listed;
    for (const auto& item : nlohmann::json::parse(result.output)) {
        listed[item["Path"].get<std::string>()] =
            item["IsDir"].get<bool>() ? -1 : item["Size"].get<std::int64_t>();
    }
    const std::map<std::string, std::int64_t> expected = {
        {"readme.txt", 10}, {"empty.bin", 0},           {"large.bin", 3 << 20},
        {"docs", -1},       {"docs/a&b notes.txt", 19}, {"docs/d\xC3\xA9j\xC3\xA0 vu.txt", 7},
        {"docs/deep", -1},  {"docs/deep/deeper", -1},   {"docs/deep/deeper/leaf.txt", 4},
    };
    EXPECT_EQ(listed, expected);

    result = rclone("moveto :webdav:tree/docs/a\\&b\\ notes.txt :webdav:tree/moved/renamed.txt");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(store.isFile("/tree/docs/a&b notes.txt"));
    EXPECT_TRUE(store.isFile("/tree/moved/renamed.txt"));

    const auto back = local.path() / "back";
    result = rclone("copy :webdav:tree " + back.string());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readFile(back / "large.bin"), readFile(source / "large.bin"));
    EXPECT_EQ(readFile(back / "moved" / "renamed.txt"), "ampersand and space");
    EXPECT_EQ(readFile(back / "docs" / "d\xC3\xA9j\xC3\xA0 vu.txt"), "accents");

    result = rclone("delete :webdav:tree/docs");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(store.isFile("/tree/docs/deep/deeper/leaf.txt"));
    EXPECT_TRUE(store.isFile("/tree/readme.txt"));

    // Nothing readable lies in the vault folder: only the sealed index, its sealed journal and
    // uuid-named blobs.
    for (const auto& item : fs::recursive_directory_iterator(vault.path())) {
        if (!item.is_regular_file()) continue;
        const auto name = item.path().filename().string();
        EXPECT_TRUE(name == vaultlayout::kIndexName || name == vaultlayout::kJournalName ||
                    item.path().parent_path().filename() == vaultlayout::kDataFolder)
            << item.path();
        EXPECT_EQ(readFile(item.path()).find("top level"), std::string::npos);
    }
}

/// A shell word holding `text` as it is.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST_F(DavRcloneTest, EveryNameRoundTripsThroughCopyListReadRenameAndDelete) {
    const std::vector<std::string> names = {
        "100%.txt",
        "Budget 100%.xlsx",
        "Notes #3.txt",
        "a#b.txt",
        "q?x.txt",
        "%41.txt",
        "plus+sign.txt",
        "a&b=c;d,e.txt",
        "it's \"quoted\".txt",
        " leading and trailing .txt ",
        "caf\xC3\xA9 NFC.txt",
        "cafe\xCC\x81 NFD.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
        "[brackets]{braces}(parens)~tilde.txt",
        std::string(251, 'L') + ".txt",  // the longest name the local file system takes
    };
    const auto source = local.path() / "names";
    for (const auto& name : names) writeFile(source / name, "content of " + name);

    auto result = rclone("copy " + source.string() + " :webdav:names");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = rclone("lsjson :webdav:names");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::set<std::string> listed;
    for (const auto& item : nlohmann::json::parse(result.output)) {
        listed.insert(item["Name"].get<std::string>());
    }
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    result = rclone("check --download " + source.string() + " :webdav:names");
    EXPECT_EQ(result.exitCode, 0) << result.output;

    for (const auto& name : names) {
        result = rclone("moveto " + quoted(":webdav:names/" + name) + " " +
                        quoted(":webdav:renamed/" + name));
        EXPECT_EQ(result.exitCode, 0) << name << "\n" << result.output;
        EXPECT_TRUE(store.isFile("/renamed/" + name)) << name;
        EXPECT_FALSE(store.isFile("/names/" + name)) << name;
    }
    const auto back = local.path() / "back";
    result = rclone("copy :webdav:renamed " + back.string());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const auto& name : names) EXPECT_EQ(readFile(back / name), "content of " + name) << name;

    result = rclone("delete :webdav:renamed");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(store.listChildren("/renamed").empty());
}

}  // namespace
}  // namespace quillvex
