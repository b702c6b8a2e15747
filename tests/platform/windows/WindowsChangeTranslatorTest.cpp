#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/WindowsChangeTranslator.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using T = WindowsChangeTranslator;

/// A watched folder holding the file "notes.txt" and the folder "photos", as the file system
/// looks when the records are read (after the changes happened).
class WindowsChangeTranslatorTest : public ::testing::Test {
  protected:
    WindowsChangeTranslatorTest() {
        std::ofstream(root / "notes.txt") << "x";
        std::filesystem::create_directory(root / "photos");
    }

    std::vector<DirectoryEvent> feed(
        const std::vector<std::pair<unsigned long, std::string>>& records) {
        std::vector<DirectoryEvent> events;
        for (const auto& [action, name] : records) {
            for (auto& event : translator.translate(action, name)) events.push_back(event);
        }
        return events;
    }

    DirectoryEvent event(DirectoryEventKind kind, const std::string& name, bool folder = false) {
        return {kind, root / name, std::nullopt, folder};
    }

    TempDir dir;
    std::filesystem::path root = dir.path();
    WindowsChangeTranslator translator{root};
};

TEST_F(WindowsChangeTranslatorTest, SingleRecordsBecomeTheirEvents) {
    using K = DirectoryEventKind;
    struct Case {
        unsigned long action;
        std::string name;
        std::vector<DirectoryEvent> expected;
    };
    const std::vector<Case> cases = {
        {T::kAdded, "notes.txt", {event(K::create, "notes.txt")}},
        {T::kAdded, "photos", {event(K::create, "photos", true)}},
        {T::kRemoved, "gone.txt", {event(K::remove, "gone.txt")}},
        {T::kModified, "notes.txt", {event(K::modify, "notes.txt")}},
        // A folder's time stamp changes whenever an entry is added: not a content write.
        {T::kModified, "photos", {}},
        // The second half of a rename whose first half was never seen: it came into the tree.
        {T::kRenamedNewName, "photos", {event(K::create, "photos", true)}},
        {99, "notes.txt", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translator.translate(c.action, c.name), c.expected)
            << "action " << c.action << " " << c.name;
    }
}

TEST_F(WindowsChangeTranslatorTest, TheTwoHalvesOfARenameAreOneMove) {
    const auto events = feed({{T::kRenamedOldName, "draft.txt"},
                              {T::kRenamedNewName, "notes.txt"},
                              {T::kRenamedOldName, "pictures"},
                              {T::kRenamedNewName, "photos"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (DirectoryEvent{DirectoryEventKind::move, root / "draft.txt",
                                         root / "notes.txt", false}));
    EXPECT_EQ(events[1],
              (DirectoryEvent{DirectoryEventKind::move, root / "pictures", root / "photos", true}));
}

TEST_F(WindowsChangeTranslatorTest, AnOldNameWithoutItsNewNameIsReportedAsRemovedNotLost) {
    const auto events = feed({{T::kRenamedOldName, "draft.txt"},
                              {T::kAdded, "notes.txt"},
                              {T::kRenamedNewName, "photos"}});
    // The later new name must not be paired with the stale old one.
    EXPECT_EQ(events,
              (std::vector<DirectoryEvent>{event(DirectoryEventKind::remove, "draft.txt"),
                                           event(DirectoryEventKind::create, "notes.txt"),
                                           event(DirectoryEventKind::create, "photos", true)}));
}

}  // namespace
}  // namespace quillvex
