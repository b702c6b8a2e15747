/*
 * Tests the startup switch over a real RunAtStartup facility whose entries live in memory. A
 * request goes from the switch through the scheduler to the facility and its store, and the answer
 * comes back to set the position and perhaps raise a notice. Nothing moves until finishWork, so
 * tests call it before reading a result.
 */
#include <gtest/gtest.h>

#include <map>

#include "ShellFakes.h"
#include "platform/RunAtStartup.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/RunAtStartupSwitch.h"

namespace quillvex {
namespace {

/// Entries in memory; can be told to fail every operation.
class MemoryStore : public RunAtStartupStore {
  public:
    std::optional<std::string> command(std::string_view name) override {
        failIfAsked();
        const auto found = entries.find(std::string(name));
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
    void write(std::string_view name, std::string_view program) override {
        failIfAsked();
        // Replaces an existing entry, so registering twice leaves one.
        entries[std::string(name)] = program;
    }
    void remove(std::string_view name) override {
        failIfAsked();
        entries.erase(std::string(name));
    }
    // Called first in each operation, so a failing write or removal leaves the entries untouched.
    void failIfAsked() const {
        if (fail) throw std::runtime_error("access denied");
    }

    std::map<std::string, std::string> entries;
    bool fail = false;
};

class RunAtStartupSwitchTest : public ::testing::Test {
  protected:
    // The name and program given here are what a later registration writes to the store.
    RunAtStartupSwitchTest() { facility->setup("Quillvex", "C:\\Apps\\quillvex.exe"); }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<RunAtStartup> facility = std::make_shared<RunAtStartup>(store);
    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    NoticeCenter notices{scheduler};
    RunAtStartupSwitch toggle{facility, scheduler, notices};
};

TEST_F(RunAtStartupSwitchTest, OpensOffThenShowsTheQueryAnswer) {
    store->entries["Quillvex"] = "C:\\Apps\\quillvex.exe";
    toggle.refresh();
    // The entry already exists, but the switch must not show it before the query has answered.
    EXPECT_FALSE(toggle.checked());
    scheduler->finishWork();
    EXPECT_TRUE(toggle.checked());
    EXPECT_FALSE(notices.visible());
}

TEST_F(RunAtStartupSwitchTest, AFailingQueryLeavesTheSwitchOff) {
    // With this entry a working query would turn the switch on, so the off position comes from the
    // failure.
    store->entries["Quillvex"] = "C:\\Apps\\quillvex.exe";
    store->fail = true;
    toggle.refresh();
    scheduler->finishWork();
    EXPECT_FALSE(toggle.checked());
}

TEST_F(RunAtStartupSwitchTest, TogglingRegistersAndUnregistersWithANotice) {
    toggle.setRunAtStartup(true);
    scheduler->finishWork();
    EXPECT_TRUE(toggle.checked());
    EXPECT_EQ(store->entries.at("Quillvex"), "C:\\Apps\\quillvex.exe");
    EXPECT_EQ(notices.text(), "Quillvex registered to launch at startup.");
    EXPECT_FALSE(notices.isError());

    toggle.setRunAtStartup(false);
    scheduler->finishWork();
    EXPECT_FALSE(toggle.checked());
    EXPECT_TRUE(store->entries.empty());
    EXPECT_EQ(notices.text(), "Startup launch disabled.");
}

TEST_F(RunAtStartupSwitchTest, AFailureKeepsTheSwitchAndShowsNothing) {
    toggle.refresh();
    scheduler->finishWork();
    store->fail = true;
    int answers = 0;
    // Connected after the refresh, so only the failed toggle is counted. The signal is needed
    // although the value stays false: a view that has already flipped its control must be told to
    // flip it back.
    QObject::connect(&toggle, &RunAtStartupSwitch::checkedChanged, [&] { ++answers; });
    toggle.setRunAtStartup(true);
    scheduler->finishWork();
    EXPECT_FALSE(toggle.checked());
    EXPECT_EQ(answers, 1) << "the view is told to show the unchanged position again";
    EXPECT_FALSE(notices.visible());
}

TEST_F(RunAtStartupSwitchTest, AnAnswerAfterTheScreenWentShowsNothing) {
    auto shortLived = std::make_unique<RunAtStartupSwitch>(facility, scheduler, notices);
    shortLived->setRunAtStartup(true);
    // Destroys the switch while its work is still queued. The work must finish without it, and the
    // late answer must not reach the notices.
    shortLived.reset();
    scheduler->finishWork();
    EXPECT_EQ(store->entries.count("Quillvex"), 1u) << "the registration itself still happened";
    EXPECT_FALSE(notices.visible());
}

}  // namespace
}  // namespace quillvex
