/*
 * Drives RansomwareMonitor with a fake watcher and a hand-stepped clock, and checks what comes out
 * on its status and feature streams. A delivered event first waits in the runner's queue;
 * runPending() or advance() then lets the monitor record it, and a tick each second publishes a
 * window over the recorded events. Because nothing runs between those calls, a test can stop or
 * restart the monitor while an event is still queued.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FakeDirectoryWatcher.h"
#include "ManualTaskRunner.h"
#include "shield/RansomwareMonitor.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class RansomwareMonitorTest : public ::testing::Test {
  protected:
    RansomwareMonitorTest() {
        statusSubscription = monitor.statusStream().listen(
            [this](const std::string& line) { lines.push_back(line); });
        featureSubscription = monitor.featureStream().listen(
            [this](const SlidingWindowFeatures& f) { samples.push_back(f); });
    }

    TempDir dir;
    ManualTaskRunner runner;
    std::shared_ptr<FakeDirectoryWatcher> watcher = std::make_shared<FakeDirectoryWatcher>();
    RansomwareMonitor monitor{runner, watcher, runner.clock()};
    std::vector<std::string> lines;
    std::vector<SlidingWindowFeatures> samples;
    // The subscriptions are declared last and so are destroyed first, before the vectors their
    // callbacks append to and before the monitor. The runner comes before the monitor because the
    // monitor holds a reference to it and reads its clock.
    StreamSubscription statusSubscription;
    StreamSubscription featureSubscription;
};

TEST_F(RansomwareMonitorTest, MissingFolderOnlyReportsTheError) {
    monitor.start(dir.path() / "absent");
    // Three seconds would bring three samples if a refused start had left a timer behind.
    runner.advance(seconds(3));
    EXPECT_EQ(lines, std::vector<std::string>{"Error: Directory does not exist"});
    EXPECT_FALSE(monitor.running());
    EXPECT_FALSE(watcher->live);
    EXPECT_TRUE(samples.empty());
}

TEST_F(RansomwareMonitorTest, PublishesOneWindowPerSecondFromWatcherEvents) {
    monitor.start(dir.path());
    ASSERT_TRUE(watcher->live);
    EXPECT_EQ(watcher->live->folder, dir.path());
    std::ofstream(dir.path() / "a.txt") << std::string(3072, 'a');

    // Passes the tick at 1000 ms, which publishes the empty samples[0], and stops halfway to the
    // next one. The events below are then recorded at 1500 ms, before the tick at 2000 ms.
    runner.advance(milliseconds(1500));
    watcher->deliver(DirectoryEventKind::create, dir.path() / "a.txt");
    watcher->deliver(DirectoryEventKind::move, dir.path() / "b.docx");
    EXPECT_TRUE(monitor.buffer().records().empty());  // handed over, not yet recorded
    runner.advance(milliseconds(500));

    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], SlidingWindowFeatures{});
    // One create and one move over a five-second window give 1/5 = 0.2 each, and 0.5 is one event
    // out of two. The 3 is 3072 / 1024 from a.txt; the move of b.docx, which is not on disk, does
    // not pull it down to 1.5.
    EXPECT_EQ(samples[1], (SlidingWindowFeatures{0.2, 0, 0.2, 0.5, 3}));
    EXPECT_EQ(lines, std::vector<std::string>{"Monitoring active: " + dir.path().string()});
}

TEST_F(RansomwareMonitorTest, StopEndsWatchTicksAndQueuedEvents) {
    monitor.start(dir.path());
    watcher->deliver(DirectoryEventKind::create, dir.path() / "late.txt");  // queued, not run
    monitor.stop();
    // This also runs the event queued before the stop, so the empty buffer below shows that it was
    // dropped on arrival, not merely left waiting.
    runner.advance(seconds(3));

    EXPECT_FALSE(monitor.running());
    EXPECT_FALSE(watcher->live);
    EXPECT_EQ(runner.timerCount(), 0u);
    EXPECT_TRUE(monitor.buffer().records().empty());
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(lines.back(), "Monitoring stopped");
}

TEST_F(RansomwareMonitorTest, StartWhileRunningRestartsWithAnEmptyBuffer) {
    monitor.start(dir.path());
    watcher->deliver(DirectoryEventKind::create, dir.path() / "x.txt");
    runner.runPending();
    ASSERT_EQ(monitor.buffer().records().size(), 1u);

    monitor.start(dir.path());
    runner.runPending();
    EXPECT_TRUE(monitor.buffer().records().empty());
    EXPECT_EQ(watcher->watchCount, 2);
    // A second timer here would mean that the first run's ticks go on and each second is published
    // twice.
    EXPECT_EQ(runner.timerCount(), 1u);
    const std::string active = "Monitoring active: " + dir.path().string();
    EXPECT_EQ(lines, (std::vector<std::string>{active, "Monitoring stopped", active}));
}

TEST_F(RansomwareMonitorTest, WatcherTroubleBecomesStatusLines) {
    monitor.start(dir.path());
    watcher->live->onError("Too many file changes at once; some events were lost");
    runner.runPending();
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(lines.back(), "Watcher error: Too many file changes at once; some events were lost");

    // A watch that cannot even start leaves the monitor stopped rather than reporting a
    // quiet folder.
    watcher->refusal = "Cannot watch: No space left on device";
    // The monitor is still running here, so this start has to end the first watch before the new
    // one is refused. The clock has not moved yet in this test, so the two seconds below would
    // show any timer that survived.
    monitor.start(dir.path());
    runner.advance(seconds(2));
    EXPECT_FALSE(monitor.running());
    EXPECT_EQ(lines.back(), "Watcher error: Cannot watch: No space left on device");
    EXPECT_TRUE(samples.empty());
}

}  // namespace
}  // namespace quillvex
