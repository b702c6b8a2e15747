/*
 * Checks the way from file events to feature values: deriving an extension from a path, turning
 * buffered events into rates over a five-second window, and dropping old records. The buffer takes
 * the time from the fixture's `now`, which the tests move by hand, but the files are real, because
 * an event carries no size. Computing a window also removes expired records, so the order of calls
 * matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "shield/FileActivityBuffer.h"
#include "shield/FileExtension.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The expected extension is lower case and without its dot. An empty one does not count as
// unknown: "plain" and "trailing." both give false, while ".bashrc" yields "bashrc", which is not
// in the known list, and gives true.
struct ExtensionCase {
    std::string path;
    char separator;
    std::string extension;
    bool unknown;
};

TEST(FileExtensionTest, FollowsTheLastDotOutsideFolderNames) {
    const ExtensionCase cases[] = {
        {R"(C:\data.old\README)", '\\', "", false},
        {R"(C:\x\photo.JPG)", '\\', "jpg", false},
        {"/home/u/data.old/README", '/', "", false},
        {"/home/u/photo.JPG", '/', "jpg", false},
        {"/home/u/report.docx", '/', "docx", true},
        {"/home/u/archive.tar.GZ", '/', "gz", false},
        {"/home/u/trailing.", '/', "", false},
        {"/home/u/plain", '/', "", false},
        {"/home/u/.bashrc", '/', "bashrc", true},
        {"/home/u/main.rs", '/', "rs", false},
        {"/home/u/encrypted.Locked", '/', "locked", true},
        // Only the given separator divides folders: with "\\" the slash is an ordinary
        // character, so this dot is taken as the extension's.
        {"/home/u/data.old/README", '\\', "old/readme", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extensionOf(c.path, c.separator), c.extension);
        EXPECT_EQ(hasUnknownExtension(c.path, c.separator), c.unknown);
    }
}

TEST(FileExtensionTest, KnownExtensionsAreDistinctNonEmptyLowerCase) {
    // The set drops duplicates, so equal sizes mean no entry occurs twice.
    const std::set<std::string_view> distinct(KNOWN_EXTENSIONS.begin(), KNOWN_EXTENSIONS.end());
    EXPECT_EQ(distinct.size(), KNOWN_EXTENSIONS.size());
    for (auto extension : KNOWN_EXTENSIONS) {
        EXPECT_FALSE(extension.empty());
        // A round trip through the parser: an entry with a capital letter would come back in lower
        // case, and one with an inner dot would come back as its last part only, so neither could
        // ever match a real file.
        EXPECT_EQ(extensionOf("x." + std::string(extension), '/'), extension);
    }
}

TEST(SlidingWindowFeaturesTest, TextFormHasTwoDecimalsInFieldOrder) {
    // One third and 12.346 show the rounding to 0.33 and 12.35. It belongs to the text alone; the
    // vector below keeps the full values.
    const SlidingWindowFeatures features{2, 0, 0.2, 1.0 / 3.0, 12.346};
    EXPECT_EQ(features.toString(),
              "SlidingWindowFeatures(writeRate: 2.00, deleteRate: 0.00, renameRate: 0.20, "
              "extensionEntropy: 0.33, sizeDifference: 12.35)");
    EXPECT_EQ(features.vector(), (FeatureVector{2, 0, 0.2, 1.0 / 3.0, 12.346}));
}

class FileActivityBufferTest : public ::testing::Test {
  protected:
    fs::path writeFile(const std::string& name, std::size_t size) {
        const auto path = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the full size is on disk
        // before the path is returned and recorded.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    void record(DirectoryEventKind kind, const fs::path& path) {
        buffer.recordEvent(DirectoryEvent{kind, path, std::nullopt, false});
    }
    // Moves the clock, then computes, which also discards expired records. Times within a test
    // must therefore not go backwards: a record dropped by a later time is gone for an earlier
    // one.
    SlidingWindowFeatures windowAt(ShieldTime time) {
        now = time;
        return buffer.computeWindow();
    }

    TempDir dir;
    ShieldTime now{seconds(100)};
    // The lambda reads `now` at each call, so moving the member is enough to age the records.
    FileActivityBuffer buffer{[this] { return now; }};
};

TEST_F(FileActivityBufferTest, QuietFolderGivesZeroRecords) {
    // With no events there is nothing to divide by for the mean size or the share of unknown
    // extensions; both come out as 0.
    EXPECT_EQ(windowAt(now), SlidingWindowFeatures{});
    EXPECT_EQ(windowAt(now + seconds(1)), SlidingWindowFeatures{});
}

TEST_F(FileActivityBufferTest, TenModifiedFilesOfTwoKibibytes) {
    const ShieldTime start = now;
    for (char name = 'a'; name <= 'j'; ++name) {
        const auto path = writeFile(std::string(1, name) + ".txt", 2048);
        now += milliseconds(90);
        record(DirectoryEventKind::modify, path);
    }
    // Ten writes over five seconds give a rate of 2, and 2048 bytes give a mean of 2 KiB. The
    // "txt" extension is known, so the share of unknown ones is 0.
    const SlidingWindowFeatures expected{2, 0, 0, 0, 2};
    EXPECT_EQ(windowAt(start + seconds(1)), expected);
    // At 5050 ms the window opens at 50 ms, so even the first event, at 90 ms, is inside. At 6000
    // ms it opens at 1000, past the last event at 900.
    EXPECT_EQ(windowAt(start + milliseconds(5050)), expected);  // the last ones still inside
    EXPECT_EQ(windowAt(start + seconds(6)), SlidingWindowFeatures{});
}

TEST_F(FileActivityBufferTest, RenameNamesTheOldPathAndItsExtension) {
    const auto original = writeFile("report.docx", 3000);
    const auto renamed = dir.path() / "report.locked";
    fs::rename(original, renamed);
    buffer.recordEvent(DirectoryEvent{DirectoryEventKind::move, original, renamed, false});
    const auto features = windowAt(now + seconds(1));
    // One move over five seconds gives 0.2, and it does not count as a write. It is the only event
    // and its extension is unknown, hence a share of 1.
    EXPECT_DOUBLE_EQ(features.renameRate, 0.2);
    EXPECT_DOUBLE_EQ(features.extensionEntropy, 1.0);
    EXPECT_DOUBLE_EQ(features.writeRate, 0.0);
    // Nothing is left at the old path, so the move carries no size.
    EXPECT_DOUBLE_EQ(features.sizeDifference, 0.0);
    EXPECT_EQ(buffer.records().front().size, 0u);
}

TEST_F(FileActivityBufferTest, OnlyEventsWithASizeEnterTheMeanSize) {
    const auto kept = writeFile("kept.bin", 4096);
    const auto removed = writeFile("gone.txt", 9999);
    fs::remove(removed);
    fs::create_directory(dir.path() / "folder");
    record(DirectoryEventKind::create, kept);
    record(DirectoryEventKind::remove, removed);
    record(DirectoryEventKind::create, dir.path() / "folder");
    record(DirectoryEventKind::modify, dir.path() / "never-existed.txt");
    const auto features = windowAt(now + seconds(1));
    // Three writes count here: the kept file, the folder, and the file that never existed. An
    // event without a readable size still enters the rates.
    EXPECT_DOUBLE_EQ(features.writeRate, 3.0 / 5);
    EXPECT_DOUBLE_EQ(features.deleteRate, 1.0 / 5);
    // Only kept.bin has a size, 4096 bytes or 4 KiB. Spreading it over all four events would give
    // 1 instead.
    EXPECT_DOUBLE_EQ(features.sizeDifference, 4.0);
    EXPECT_DOUBLE_EQ(features.extensionEntropy, 1.0 / 4);  // "bin" only
}

TEST_F(FileActivityBufferTest, WindowAndRetentionEdges) {
    record(DirectoryEventKind::create, dir.path() / "a.txt");
    const ShieldTime recorded = now;

    // A microsecond short of five seconds the event still counts, and one event over five seconds
    // is 0.2.
    EXPECT_DOUBLE_EQ(windowAt(recorded + seconds(5) - microseconds(1)).writeRate, 0.2);
    // Exactly five seconds old: out of the window, still in the buffer.
    EXPECT_EQ(windowAt(recorded + seconds(5)), SlidingWindowFeatures{});
    EXPECT_EQ(buffer.records().size(), 1u);
    // Exactly ten seconds old: still kept; a microsecond later it goes.
    windowAt(recorded + seconds(10));
    EXPECT_EQ(buffer.records().size(), 1u);
    windowAt(recorded + seconds(10) + microseconds(1));
    EXPECT_TRUE(buffer.records().empty());
}

TEST_F(FileActivityBufferTest, OldRecordsStayUntilTheNextWindow) {
    record(DirectoryEventKind::create, dir.path() / "a.txt");
    now += seconds(60);
    record(DirectoryEventKind::create, dir.path() / "b.txt");
    // The first record is 60 seconds old and still there: recording does not prune, only computing
    // a window does.
    EXPECT_EQ(buffer.records().size(), 2u);
    EXPECT_DOUBLE_EQ(windowAt(now).writeRate, 0.2);
    ASSERT_EQ(buffer.records().size(), 1u);
    EXPECT_EQ(buffer.records().front().path.filename(), "b.txt");
}

}  // namespace
}  // namespace quillvex
