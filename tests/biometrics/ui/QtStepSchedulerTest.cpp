/*
 * Checks the scheduler that does work on another thread and brings the follow-up step back through
 * Qt's event loop, first alone and then under a whole voice enrollment. Steps arrive as events, so
 * each test creates the application first, starts its work and then spins the loop until a flag
 * shows that the step has run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <thread>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "profile/PreferenceKeys.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;

// Built on the first call and kept until the process ends, because Qt allows one application
// object at a time. QCoreApplication keeps referring to argc and argv, so they have to be static
// as well.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "biometrics_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

/// Runs the event loop until `done` holds, or a generous bound passes.
template <typename Done>
bool processEventsUntil(Done done) {
    // Checks the condition every 5 ms and gives up after 10 s. Both ways out of the loop look the
    // same, so the condition is asked once more for the result: a step that never comes gives
    // false instead of a hang.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

TEST(QtStepSchedulerTest, WorkRunsOffTheUiThreadAndItsStepOnIt) {
    application();
    QtStepScheduler scheduler;
    const auto uiThread = std::this_thread::get_id();
    // Atomic because the worker thread writes it while this thread spins the loop. The other two
    // flags are written in the step, which belongs on this thread.
    std::atomic<bool> workOffUi = false;
    bool stepOnUi = false;
    bool stepRan = false;
    scheduler.runOffUiThread([&]() -> StepScheduler::UiStep {
        workOffUi = std::this_thread::get_id() != uiThread;
        return [&] {
            stepOnUi = std::this_thread::get_id() == uiThread;
            stepRan = true;
        };
    });
    ASSERT_TRUE(processEventsUntil([&] { return stepRan; }));
    EXPECT_TRUE(workOffUi);
    EXPECT_TRUE(stepOnUi);
}

TEST(QtStepSchedulerTest, PausedStepRunsLaterFromTheEventLoop) {
    application();
    QtStepScheduler scheduler;
    bool ran = false;
    scheduler.runAfter(20ms, [&] { ran = true; });
    EXPECT_FALSE(ran) << "never run in the caller's stack";
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
}

// The voice dialog's whole enrollment with real threads and real pauses (1.8 s).
TEST(QtStepSchedulerTest, VoiceEnrollmentCompletesThroughTheEventLoop) {
    application();
    testing::TestPreferences preferences;
    testing::LogRecorder log;
    VoiceFactorDialogModel dialog(
        DialogMode::enrollment,
        {preferences.store, std::make_shared<QtStepScheduler>(), log.sink()});
    testing::DialogProbe probe(dialog);
    const auto file = preferences.folder.path() / "voice.wav";
    // These bytes are no playable recording; the enrollment only needs a file with an accepted
    // extension.
    testing::writeBytes(file, "RIFF....WAVE");
    dialog.chooseFile();
    dialog.fileChosen(QUrl::fromLocalFile(QString::fromStdString(file.string())));

    // The pauses of 1.8 s fit well into the 10 s bound of the loop.
    ASSERT_TRUE(processEventsUntil([&] { return probe.verified > 0; }));
    EXPECT_TRUE(preferences.store->contains(prefkeys::kRegisteredVoiceEmbedding));
    EXPECT_EQ(dialog.statusText(), "Voice Enrollment Successful!");
    EXPECT_EQ(probe.closeRequests, 1);
}

}  // namespace
}  // namespace quillvex
