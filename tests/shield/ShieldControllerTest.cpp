/*
 * Tests ShieldController as a state machine: events and monitor samples go in, and ShieldState
 * snapshots, monitor starts and stops, and lock calls come out. Work is queued on the manual
 * runner, so each step has to be followed by runPending() before its result can be read. The usual
 * path is a start, thirty calibration samples that train the model, then scored samples compared
 * with the threshold. Tests that publish twice before running the queue check what happens to
 * samples already on their way.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FakeShieldMonitor.h"
#include "ManualTaskRunner.h"
#include "shield/ShieldController.h"

namespace quillvex {
namespace {

const std::filesystem::path kFolder = "/home/user/Documents";
const SlidingWindowFeatures kIdle{};
const SlidingWindowFeatures kBurst{40, 0, 30, 0.9, 300};

class ShieldControllerTest : public ::testing::Test {
  protected:
    ShieldControllerTest() {
        // Connected without a context object, so the lambda runs inside the emit and published
        // keeps the states in the order they were announced.
        QObject::connect(&controller, &ShieldController::stateChanged,
                         [this](const ShieldState& state) { published.push_back(state); });
    }

    void send(ShieldEvent event) {
        controller.dispatch(std::move(event));
        // Also runs what the event sets off, such as the monitor's own status lines, so state() is
        // the settled result. Intermediate states can be seen in published.
        runner.runPending();
    }
    // One second of the monitor: a sample on its stream, then everything that follows.
    void sample(const SlidingWindowFeatures& features) {
        monitor.featureStream().publish(features);
        runner.runPending();
    }
    void calibrateOn(const SlidingWindowFeatures& features) {
        // Leaves the model trained and the next sample to be scored. Several tests spell the count
        // out as 29 or 30, so they have to change together with CALIBRATION_SAMPLES.
        for (std::size_t i = 0; i < ShieldController::CALIBRATION_SAMPLES; ++i) sample(features);
    }
    const ShieldState& state() const { return controller.state(); }

    ManualTaskRunner runner;
    FakeShieldMonitor monitor{runner};
    int locks = 0;
    // The controller gets this through a callback, so a test can change it at any point without
    // building a new controller.
    double threshold = 0.65;
    ShieldController controller{runner, monitor, [this] { ++locks; }, [this] { return threshold; }};
    std::vector<ShieldState> published;
};

TEST_F(ShieldControllerTest, StartsInactive) {
    EXPECT_EQ(state(), ShieldState{});
    EXPECT_EQ(state().statusMessage, "System inactive");
    EXPECT_FALSE(state().monitoring);
    EXPECT_FALSE(state().watchedFolder);
}

TEST_F(ShieldControllerTest, StartCalibratesOnThirtySamples) {
    send(shieldevents::StartMonitoring{kFolder});
    EXPECT_EQ(monitor.starts, std::vector<std::filesystem::path>{kFolder});
    // The monitor's own start line was published before the controller listened.
    EXPECT_EQ(state().statusMessage, "Calibrating system... Please perform normal tasks.");
    EXPECT_TRUE(state().monitoring);
    EXPECT_TRUE(state().calibrating);
    EXPECT_EQ(state().watchedFolder, kFolder);
    EXPECT_EQ(state().calibrationProgress, 0.0);

    // Stops one short of the full count to show that nothing is trained or scored early: at n = 15
    // the progress is 15/30 = 0.5, and at n = 29 the model is still untrained.
    for (int n = 1; n <= 29; ++n) {
        sample(SlidingWindowFeatures{n * 0.2, 0, 0, 0, 1.0 * n});
        EXPECT_EQ(state().statusMessage,
                  "Calibrating: " + std::to_string(n) + "/30 samples logged.");
        EXPECT_DOUBLE_EQ(state().calibrationProgress, n / 30.0);
        EXPECT_TRUE(state().scoreHistory.empty());
    }
    EXPECT_FALSE(controller.model().trained());
    sample(kIdle);
    EXPECT_TRUE(controller.model().trained());
    EXPECT_FALSE(state().calibrating);
    EXPECT_EQ(state().calibrationProgress, 1.0);
    EXPECT_EQ(state().statusMessage, "Calibration complete. Monitoring active.");
    // All thirty calibration samples went into the history, which keeps the last twenty. None of
    // them was scored, so the score stays at 0.0.
    EXPECT_EQ(state().featureHistory.size(), 20u);
    EXPECT_EQ(state().featureHistory.back(), kIdle);
    EXPECT_EQ(state().anomalyScore, 0.0);
    EXPECT_EQ(locks, 0);
}

// An idle calibration scores every later second exactly 0.5, so the threshold alone decides.
TEST_F(ShieldControllerTest, ThresholdDecidesTheAlarmOnAnIdleCalibration) {
    // The 0.5 row is the boundary: a score equal to the threshold raises the alarm.
    const struct {
        double threshold;
        bool alarm;
    } cases[] = {{0.3, true}, {0.5, true}, {0.65, false}, {0.9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        threshold = c.threshold;
        locks = 0;
        send(shieldevents::StartMonitoring{kFolder});
        // Cleared after the start, so the count below holds just the stop that the alarm causes.
        // The same controller serves all four cases, and each start calibrates it again.
        monitor.stops = 0;
        calibrateOn(kIdle);
        sample(kBurst);
        EXPECT_EQ(state().anomalyScore, 0.5);
        EXPECT_EQ(state().scoreHistory, std::vector<double>{0.5});
        EXPECT_EQ(state().alarmActive, c.alarm);
        EXPECT_EQ(locks, c.alarm ? 1 : 0);
        EXPECT_EQ(monitor.stops, c.alarm ? 1 : 0);
        // After an alarm the last word is the monitor's own stop line, which has no full stop,
        // unlike the controller's messages.
        EXPECT_EQ(state().statusMessage, c.alarm ? "Monitoring stopped" : "Monitoring active.");
    }
}

TEST_F(ShieldControllerTest, AlarmLocksOnceAndKeepsMonitoringFlag) {
    threshold = 0.3;
    send(shieldevents::StartMonitoring{kFolder});
    calibrateOn(kIdle);
    published.clear();
    monitor.featureStream().publish(kBurst);
    monitor.featureStream().publish(kBurst);  // already on its way when the alarm stops the monitor
    runner.runPending();

    EXPECT_EQ(locks, 1);
    EXPECT_EQ(monitor.stops, 1);
    ASSERT_GE(published.size(), 2u);
    EXPECT_TRUE(published[0].alarmActive);
    EXPECT_EQ(published[0].statusMessage, "ALERT: ANOMALOUS ACTIVITY DETECTED!");
    EXPECT_TRUE(state().alarmActive);
    EXPECT_TRUE(state().monitoring);
    // The late burst is still scored and kept, but with the alarm already active it neither locks
    // nor stops the monitor a second time.
    EXPECT_EQ(state().scoreHistory.size(), 2u);
    // The monitor's stop line arrives after the alarm step and replaces its message.
    EXPECT_EQ(state().statusMessage, "Monitoring stopped");
}

TEST_F(ShieldControllerTest, SensitivityIsReadForEverySample) {
    threshold = 0.9;
    send(shieldevents::StartMonitoring{kFolder});
    calibrateOn(kIdle);
    sample(kBurst);
    EXPECT_FALSE(state().alarmActive);
    // Both bursts score 0.5, below 0.9 but above 0.4, so the changed threshold alone raises the
    // alarm, with no restart in between.
    threshold = 0.4;
    sample(kBurst);
    EXPECT_TRUE(state().alarmActive);
    EXPECT_EQ(locks, 1);
}

TEST_F(ShieldControllerTest, ResetAlarmRestartsTheMonitorWithoutRecalibrating) {
    threshold = 0.3;
    send(shieldevents::StartMonitoring{kFolder});
    calibrateOn(kIdle);
    sample(kBurst);
    ASSERT_TRUE(state().alarmActive);

    published.clear();
    send(shieldevents::ResetAlarm{});
    EXPECT_EQ(monitor.starts, (std::vector<std::filesystem::path>{kFolder, kFolder}));
    ASSERT_FALSE(published.empty());
    // Looks at the first state published after the reset, since status lines from the restarted
    // monitor may replace this message later.
    EXPECT_EQ(published[0].statusMessage, "Alarm reset. Monitoring resumed.");
    EXPECT_FALSE(published[0].alarmActive);
    EXPECT_EQ(published[0].anomalyScore, 0.0);
    EXPECT_FALSE(state().calibrating);
    // Resumed with the trained model: the next sample is scored, and alarms again.
    sample(kIdle);
    // The score from before the reset is kept, so this is the second entry. An idle sample also
    // scores 0.5, which is above the threshold of 0.3, hence the second lock.
    EXPECT_EQ(state().scoreHistory.size(), 2u);
    EXPECT_TRUE(state().alarmActive);
    EXPECT_EQ(locks, 2);
}

TEST_F(ShieldControllerTest, ResetAlarmWithoutFolderOnlyClearsTheAlarm) {
    // No folder has been watched yet, so there is nothing to restart and monitoring stays false.
    send(shieldevents::ResetAlarm{});
    EXPECT_TRUE(monitor.starts.empty());
    EXPECT_FALSE(state().alarmActive);
    EXPECT_FALSE(state().monitoring);
    EXPECT_EQ(state().statusMessage, "Alarm reset. Monitoring resumed.");
}

TEST_F(ShieldControllerTest, StopReturnsToInactiveAndIgnoresLaterSamples) {
    threshold = 0.3;  // any sample that got through would raise the alarm
    send(shieldevents::StartMonitoring{kFolder});
    calibrateOn(kIdle);
    controller.dispatch(shieldevents::StopMonitoring{});
    monitor.featureStream().publish(kBurst);  // in flight when the stop is handled
    runner.runPending();
    // The first burst arrived through the stream while the stop was queued; this one goes straight
    // to dispatch() once the controller is inactive. Both must be ignored.
    send(shieldevents::FeatureSample{kBurst});

    // Comparing with a fresh state proves that the folder, histories, score and progress were all
    // cleared. The message ends in a full stop, so it is the controller's own and the monitor's
    // stop line did not replace it.
    ShieldState expected;
    expected.statusMessage = "Monitoring stopped.";
    EXPECT_EQ(state(), expected);
    EXPECT_EQ(monitor.stops, 1);
    EXPECT_EQ(locks, 0);
}

TEST_F(ShieldControllerTest, HistoriesKeepTheNewestTwenty) {
    threshold = 2.0;  // never reached: every sample is scored and kept
    send(shieldevents::StartMonitoring{kFolder});
    std::vector<SlidingWindowFeatures> sent;
    for (int i = 0; i < 30; ++i) {
        sent.push_back(SlidingWindowFeatures{i * 0.2, 0, 0, 0, i * 1.5});
        sample(sent.back());
    }
    // With these, 55 samples have been sent and 25 of them scored, so both histories overflow. The
    // twenty features left are those from i = 5 to i = 24.
    for (int i = 0; i < 25; ++i) {
        sent.push_back(SlidingWindowFeatures{0, i * 0.2, 0, 0, 0});
        sample(sent.back());
    }
    for (const auto& s : published) {
        ASSERT_LE(s.featureHistory.size(), 20u);
        ASSERT_LE(s.scoreHistory.size(), 20u);
    }
    EXPECT_EQ(state().featureHistory,
              std::vector<SlidingWindowFeatures>(sent.end() - 20, sent.end()));
    ASSERT_EQ(state().scoreHistory.size(), 20u);
    EXPECT_EQ(state().scoreHistory.back(), state().anomalyScore);
}

TEST_F(ShieldControllerTest, ScreenCommandsKeepNonAsciiFolderNames) {
    // Goes through the QString entry point, where a conversion that lost the umlaut or the
    // Japanese characters would give a different path.
    controller.startMonitoring(QString::fromUtf8("/home/user/Müller Dokumente/写真"));
    runner.runPending();
    ASSERT_EQ(monitor.starts.size(), 1u);
    EXPECT_EQ(monitor.starts[0], std::filesystem::path(u8"/home/user/Müller Dokumente/写真"));
    controller.stopMonitoring();
    runner.runPending();
    EXPECT_EQ(monitor.stops, 1);
    EXPECT_FALSE(state().monitoring);
}

TEST_F(ShieldControllerTest, EqualStatesArePublishedOnce) {
    send(shieldevents::MonitorStatus{"Watcher error: lost events"});
    send(shieldevents::MonitorStatus{"Watcher error: lost events"});
    // The second line leads to a state equal to the first, so no further stateChanged is emitted.
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(ShieldControllerTest, StartWhileActiveCalibratesAfreshWithNewTrees) {
    send(shieldevents::StartMonitoring{kFolder});
    for (int i = 0; i < 30; ++i) sample(SlidingWindowFeatures{i % 5 * 0.2, 0, 0, 0, i * 2.0});
    sample(kBurst);
    // Varied calibration data must give a score other than one half; otherwise the last check
    // could not tell the new trees from the old ones.
    ASSERT_NE(state().anomalyScore, 0.5);

    const std::filesystem::path other = "/home/user/Pictures";
    send(shieldevents::StartMonitoring{other});
    EXPECT_EQ(monitor.starts.back(), other);
    EXPECT_TRUE(state().calibrating);
    EXPECT_TRUE(state().featureHistory.empty());
    EXPECT_TRUE(state().scoreHistory.empty());
    EXPECT_EQ(state().watchedFolder, other);

    calibrateOn(kIdle);
    sample(kBurst);
    EXPECT_EQ(state().anomalyScore, 0.5);  // only the idle trees give exactly one half
}

}  // namespace
}  // namespace quillvex
