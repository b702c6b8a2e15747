/*
 * Feeds hand-built shield states to the panel model and checks the texts, tones, bars and figures
 * it offers for display. The fixture gives the model two callbacks that record start and stop
 * requests, so those tests need no controller. The last test connects a panel to a real controller
 * over a fake monitor; its events pass through a task runner driven by hand, so pending tasks are
 * run before the panel is checked.
 */
#include <gtest/gtest.h>

#include "../FakeShieldMonitor.h"
#include "../ManualTaskRunner.h"
#include "shield/ShieldController.h"
#include "shield/ui/ShieldPanelModel.h"
#include "support/QtTestApp.h"

namespace quillvex {
namespace {

const std::filesystem::path kFolder = "/home/user/Documents";

// Calibrating can be set without monitoring, which builds the contradictory state the badge test
// needs; the folder is filled in only for a running shield.
ShieldState stateOf(bool monitoring, bool calibrating) {
    ShieldState state;
    state.monitoring = monitoring;
    state.calibrating = calibrating;
    if (monitoring) state.watchedFolder = kFolder;
    return state;
}

class ShieldPanelModelTest : public ::testing::Test {
  protected:
    ShieldPanelModelTest() { qtTestApp(); }

    // The callbacks write through this into starts and stops, which are declared before model and
    // so are built before it and destroyed after it.
    ShieldPanelModel::Services services() {
        return {[this](const std::filesystem::path& folder) { starts.push_back(folder); },
                [this] { ++stops; }};
    }

    std::vector<std::filesystem::path> starts;
    int stops = 0;
    ShieldPanelModel model{services()};
};

TEST_F(ShieldPanelModelTest, BadgeAndToneFollowThePhase) {
    struct Case {
        bool monitoring;
        bool calibrating;
        bool alarm;
        const char* phase;
        const char* badge;
        const char* tone;
    };
    const Case cases[] = {
        {false, false, false, "inactive", "INACTIVE", "neutral"},
        // A stopped shield that still says calibrating is inactive all the same.
        {false, true, false, "inactive", "INACTIVE", "neutral"},
        {true, true, false, "calibrating", "CALIBRATING", "warning"},
        {true, false, false, "active", "ACTIVE", "success"},
        // The alarm keeps the monitoring flag: the panel behind the alarm stays active.
        {true, false, true, "active", "ACTIVE", "success"},
    };
    // One model takes the rows in turn, so a phase left over from the row before would show up as
    // a wrong badge.
    for (const Case& c : cases) {
        ShieldState state = stateOf(c.monitoring, c.calibrating);
        state.alarmActive = c.alarm;
        model.applyState(state);
        EXPECT_EQ(model.phase(), c.phase);
        EXPECT_EQ(model.badgeText(), c.badge);
        EXPECT_EQ(model.badgeTone(), c.tone);
    }
}

TEST_F(ShieldPanelModelTest, StartNeedsAChosenFolder) {
    EXPECT_FALSE(model.hasChosenFolder());
    EXPECT_FALSE(model.canStart());
    EXPECT_EQ(model.chosenFolderText(), "No directory selected");
    model.start();
    EXPECT_TRUE(starts.empty());

    // Only a local folder can be watched.
    model.chooseFolder(QUrl("https://example.org/share"));
    model.chooseFolder(QUrl());
    EXPECT_FALSE(model.canStart());

    // Connected after the two refused choices, so the count covers the accepted one alone. The
    // lambda refers to a local while the model belongs to the fixture, so no folder may be chosen
    // once the test body ends.
    int changed = 0;
    QObject::connect(&model, &ShieldPanelModel::chosenFolderChanged, [&] { ++changed; });
    model.chooseFolder(QUrl::fromLocalFile("/home/user/Documents"));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(model.canStart());
    EXPECT_EQ(model.chosenFolderText(), "/home/user/Documents");
    model.start();
    // The exact match with one entry also shows that the earlier start() without a folder left
    // nothing queued.
    EXPECT_EQ(starts, std::vector<std::filesystem::path>{kFolder});

    model.stop();
    EXPECT_EQ(stops, 1);
}

TEST_F(ShieldPanelModelTest, CalibrationShowsTheWholePercentage) {
    ShieldState state = stateOf(true, true);
    state.calibrationProgress = 7.0 / 30;
    model.applyState(state);
    EXPECT_EQ(model.calibrationPercent(), "23%");
    EXPECT_EQ(model.watchedFolder(), "/home/user/Documents");
}

TEST_F(ShieldPanelModelTest, ActiveShowsScoreBarsAndNewestFigures) {
    ShieldState state = stateOf(true, false);
    model.applyState(state);
    // No feature record is set yet, so the figures stay hidden, while the bars already have their
    // fixed count.
    EXPECT_FALSE(model.showsFigures());
    EXPECT_TRUE(model.figures().isEmpty());
    EXPECT_EQ(model.bars().size(), 15);

    state.anomalyScore = 0.6499;
    state.scoreHistory = {0.1, 0.6499};
    // The last record is the newest: 0.4 × 5 gives 2 writes and 12.7 rounds to 13K. Taking the
    // first record instead would show 45 writes.
    state.featureHistory = {{9, 9, 9, 0.9, 900}, {0.4, 0, 0.2, 0.5, 12.7}};
    model.applyState(state);
    EXPECT_EQ(model.scoreText(), "0.650");
    // Drawn by the score itself, not by its three-decimal text.
    EXPECT_EQ(model.scoreBand(), "orange");
    const QVariantList bars = model.bars();
    EXPECT_EQ(bars[1].toMap()["band"].toString(), "orange");
    EXPECT_DOUBLE_EQ(bars[1].toMap()["height"].toDouble(), 25 * 0.6499 + 2);

    ASSERT_TRUE(model.showsFigures());
    QStringList shown;
    for (const QVariant& figure : model.figures())
        shown << figure.toMap()["label"].toString() + "=" + figure.toMap()["value"].toString();
    EXPECT_EQ(shown.join(", "), "Writes=2, Deletes=0, Entropy=50%, Avg Size=13K");
}

TEST(ShieldPanelWithControllerTest, FollowsTheControllerFromItsCurrentState) {
    qtTestApp();
    ManualTaskRunner runner;
    FakeShieldMonitor monitor{runner};
    ShieldController controller{runner, monitor, [] {}, [] { return 0.65; }};
    controller.dispatch(shieldevents::StartMonitoring{kFolder});
    runner.runPending();

    // A panel built while the shield runs shows it at once, and its start and stop reach the
    // controller.
    ShieldPanelModel panel{{[&](const std::filesystem::path& folder) {
                                controller.dispatch(shieldevents::StartMonitoring{folder});
                            },
                            [&] { controller.dispatch(shieldevents::StopMonitoring{}); }}};
    // No task runs between follow() and the checks below, so follow() itself must take over the
    // current state and not wait for the next change.
    panel.follow(controller);
    EXPECT_EQ(panel.badgeText(), "CALIBRATING");
    EXPECT_EQ(panel.calibrationPercent(), "0%");

    // Seven samples out of the 30 that calibration takes give 7 / 30 = 0.2333, shown as 23%.
    for (int i = 0; i < 7; ++i) {
        monitor.featureStream().publish(SlidingWindowFeatures{});
        runner.runPending();
    }
    EXPECT_EQ(panel.calibrationPercent(), "23%");

    panel.stop();
    runner.runPending();
    EXPECT_EQ(panel.badgeText(), "INACTIVE");
    EXPECT_EQ(monitor.stops, 1);
}

}  // namespace
}  // namespace quillvex
