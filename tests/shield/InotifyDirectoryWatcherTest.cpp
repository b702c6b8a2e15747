/*
 * Runs the real inotify watcher on temporary folders and checks what it reports as the tests
 * change them. Reports arrive on the watcher's thread, so a locked log collects them and the tests
 * block until the expected one appears. Waiting between changes keeps each step apart from the
 * next. To show that something was not reported, a test first waits for an event caused by a later
 * change.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/linux/InotifyDirectoryWatcher.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = DirectoryEventKind;

/// Collects what the watcher's thread reports and lets the test wait for an expected event.
class EventLog {
  public:
    // The handler captures this log, which therefore has to outlive the subscription it is given
    // to.
    DirectoryWatcher::EventHandler eventHandler() {
        return [this](const DirectoryEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        };
    }
    DirectoryWatcher::ErrorHandler errorHandler() {
        return [this](const std::string& error) {
            std::lock_guard lock(mutex_);
            errors_.push_back(error);
            changed_.notify_all();
        };
    }

    /// Waits (at most a few seconds) until `expected` has been reported.
    bool waitFor(const DirectoryEvent& expected) {
        std::unique_lock lock(mutex_);
        // The condition is checked before any waiting, so an event that came in earlier is found
        // at once. Events are not used up by a match, and equality covers the destination and the
        // folder flag too. After five seconds without a match the result is false.
        return changed_.wait_for(lock, 5s, [&] {
            return std::find(events_.begin(), events_.end(), expected) != events_.end();
        });
    }
    bool waitForError() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return !errors_.empty(); });
    }
    // Does not wait, so false only means "not so far". It proves absence only after waitFor has
    // seen a later event. The destination and the folder flag are not compared.
    bool saw(Kind kind, const fs::path& path) {
        std::lock_guard lock(mutex_);
        return std::any_of(events_.begin(), events_.end(), [&](const DirectoryEvent& e) {
            return e.kind == kind && e.path == path;
        });
    }
    // Returns a copy made under the lock, so the caller can loop over it while the watcher's
    // thread keeps adding.
    std::vector<DirectoryEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DirectoryEvent> events_;
    std::vector<std::string> errors_;
};

// A move with no destination stands for a file that left the watched tree.
DirectoryEvent fileEvent(Kind kind, fs::path path, std::optional<fs::path> to = std::nullopt) {
    return DirectoryEvent{kind, std::move(path), std::move(to), false};
}
DirectoryEvent folderEvent(Kind kind, fs::path path, std::optional<fs::path> to = std::nullopt) {
    return DirectoryEvent{kind, std::move(path), std::move(to), true};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class InotifyDirectoryWatcherTest : public ::testing::Test {
  protected:
    void startWatching() {
        subscription = watcher.watch(root, log.eventHandler(), log.errorHandler());
    }

    TempDir tree;
    TempDir outside;
    fs::path root = tree.path();
    InotifyDirectoryWatcher watcher;
    EventLog log;
    // Declared last and so destroyed first: the watch ends before the log its handlers write to,
    // the watcher and the folders go away.
    std::unique_ptr<DirectoryWatcher::Subscription> subscription;
};

TEST_F(InotifyDirectoryWatcherTest, ReportsCreateModifyMoveAndDeleteOfFiles) {
    // Created before the watch starts, so later writing to it is a modification of a file the
    // watcher did not see appear.
    writeFile(root / "existing.txt", "old");
    startWatching();

    writeFile(root / "new.txt", "hello");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::create, root / "new.txt")));
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::modify, root / "new.txt")));

    writeFile(root / "existing.txt", "rewritten");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::modify, root / "existing.txt")));

    // Inotify announces a rename as two halves, one for the old name and one for the new. The
    // watcher has to join them into one move carrying both paths.
    fs::rename(root / "new.txt", root / "new.locked");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::move, root / "new.txt", root / "new.locked")));

    fs::remove(root / "new.locked");
    // This change comes last, so once it is reported the rename's events are in the log as well,
    // and the two absence checks below mean something.
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::remove, root / "new.locked")));
    // A rename is one move, not a removal and a creation.
    EXPECT_FALSE(log.saw(Kind::remove, root / "new.txt"));
    EXPECT_FALSE(log.saw(Kind::create, root / "new.locked"));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(InotifyDirectoryWatcherTest, MovesAcrossTheTreeBoundary) {
    writeFile(root / "leaving.doc", "x");
    writeFile(outside.path() / "arriving.doc", "y");
    startWatching();

    // Only the departing half of the rename falls inside the tree, so the move has no destination.
    // The file coming the other way shows only its arriving half and is reported as a creation.
    // Both renames need the two temporary folders on one file system.
    fs::rename(root / "leaving.doc", outside.path() / "leaving.doc");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::move, root / "leaving.doc")));

    fs::rename(outside.path() / "arriving.doc", root / "arriving.doc");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::create, root / "arriving.doc")));
}

TEST_F(InotifyDirectoryWatcherTest, FollowsFoldersCreatedAfterTheStart) {
    startWatching();
    fs::create_directory(root / "sub");
    // An inotify watch covers one folder, not those below it, so the new folder needs a watch of
    // its own. A write inside it is reported only if the watcher added one.
    ASSERT_TRUE(log.waitFor(folderEvent(Kind::create, root / "sub")));
    writeFile(root / "sub" / "inner.txt", "x");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::modify, root / "sub" / "inner.txt")));

    // A whole path made at once: what lands before the new folders' watches exist is found
    // by scanning them, what comes later by the watches.
    fs::create_directories(root / "a" / "b" / "c");
    writeFile(root / "a" / "b" / "c" / "deep.txt", "x");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::create, root / "a" / "b" / "c" / "deep.txt")));
    // A scan could have found the file's creation, but its removal shows only through a live
    // watch, so this proves that the deepest folder got one.
    fs::remove(root / "a" / "b" / "c" / "deep.txt");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::remove, root / "a" / "b" / "c" / "deep.txt")));
}

TEST_F(InotifyDirectoryWatcherTest, RenamedFolderReportsUnderItsNewName) {
    fs::create_directories(root / "before" / "nested");
    startWatching();
    // A watch stays with its folder through a rename, so the nested folder keeps reporting
    // although it was not renamed itself. The path it is reported under has to be updated to start
    // with "after".
    fs::rename(root / "before", root / "after");
    ASSERT_TRUE(log.waitFor(folderEvent(Kind::move, root / "before", root / "after")));
    writeFile(root / "after" / "nested" / "file.txt", "x");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::create, root / "after" / "nested" / "file.txt")));
}

TEST_F(InotifyDirectoryWatcherTest, FolderMovedOutIsNoLongerWatched) {
    fs::create_directories(root / "going");
    startWatching();
    // The watch would follow the folder out of the tree too, and the write below would still be
    // reported unless the watcher removes it.
    fs::rename(root / "going", outside.path() / "going");
    ASSERT_TRUE(log.waitFor(folderEvent(Kind::move, root / "going")));
    writeFile(outside.path() / "going" / "after.txt", "x");
    // A marker inside the tree, written afterwards, shows the watcher has caught up.
    writeFile(root / "marker.txt", "x");
    ASSERT_TRUE(log.waitFor(fileEvent(Kind::modify, root / "marker.txt")));
    for (const auto& event : log.events()) {
        // Compares the file name alone, since a stale watch could report the file under the
        // folder's old path.
        EXPECT_EQ(event.path.filename() == "after.txt", false) << event.path;
    }
}

TEST_F(InotifyDirectoryWatcherTest, ReportsTheWatchedFolderVanishing) {
    startWatching();
    fs::remove_all(root);
    ASSERT_TRUE(log.waitForError());
    EXPECT_EQ(log.errors().front(), "The watched folder was deleted: " + root.string());
}

TEST_F(InotifyDirectoryWatcherTest, MissingFolderCannotBeWatched) {
    // The failure is thrown by the call itself rather than passed to the error handler, so no
    // subscription comes into being.
    EXPECT_THROW(watcher.watch(root / "absent", log.eventHandler(), log.errorHandler()),
                 DirectoryWatchError);
}

TEST_F(InotifyDirectoryWatcherTest, NothingIsReportedAfterTheSubscriptionEnds) {
    startWatching();
    subscription.reset();
    // Declared before the second subscription, so that it is destroyed after it.
    EventLog witness;
    auto other = watcher.watch(root, witness.eventHandler(), witness.errorHandler());
    writeFile(root / "unseen.txt", "x");
    fs::create_directory(root / "unseen");
    // Once a second watch has seen both, the first would have too had it still been live.
    ASSERT_TRUE(witness.waitFor(folderEvent(Kind::create, root / "unseen")));
    EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace quillvex
