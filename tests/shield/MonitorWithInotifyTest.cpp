#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "ManualTaskRunner.h"
#include "platform/linux/InotifyDirectoryWatcher.h"
#include "shield/RansomwareMonitor.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The monitor over the real watcher; time and ticks are stepped by hand, so only the
// watcher's own delivery is waited for.
class MonitorWithInotifyTest : public ::testing::Test {
  protected:
    MonitorWithInotifyTest() {
        samples_ = monitor.featureStream().listen(
            [this](const SlidingWindowFeatures& f) { samples.push_back(f); });
    }

    void writeFile(const std::string& name, std::size_t size) {
        std::ofstream(dir.path() / name, std::ios::binary) << std::string(size, 'q');
    }

    // Waits until the watcher has handed over `count` events, then runs them.
    void collectEvents(std::size_t count) {
        for (int waited = 0; runner.pendingCount() < count && waited < 5000; ++waited) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(runner.pendingCount(), count);
        runner.runPending();
    }

    TempDir dir;
    ManualTaskRunner runner;
    RansomwareMonitor monitor{runner, std::make_shared<InotifyDirectoryWatcher>(), runner.clock()};
    std::vector<SlidingWindowFeatures> samples;
    StreamSubscription samples_;
};

TEST_F(MonitorWithInotifyTest, TenRewrittenFilesThenARename) {
    for (char name = 'a'; name <= 'j'; ++name) writeFile(std::string(1, name) + ".txt", 2048);
    writeFile("report.docx", 500);
    monitor.start(dir.path());
    runner.runPending();

    for (char name = 'a'; name <= 'j'; ++name) writeFile(std::string(1, name) + ".txt", 2048);
    collectEvents(10);
    runner.advance(1s);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples.back(), (SlidingWindowFeatures{2, 0, 0, 0, 2}));

    runner.advance(5s);  // the window has moved past the writes
    EXPECT_EQ(samples.back(), SlidingWindowFeatures{});

    fs::rename(dir.path() / "report.docx", dir.path() / "report.locked");
    collectEvents(1);
    runner.advance(1s);
    EXPECT_EQ(samples.back(), (SlidingWindowFeatures{0, 0, 0.2, 1, 0}));
    EXPECT_EQ(samples.size(), 7u);
}

}  // namespace
}  // namespace quillvex
