/*
 * Exercises ThreadTaskRunner with its real worker thread: order of tasks, errors passed back to
 * the caller, and the life of a timer. runAndWait() is the meeting point between the two threads
 * in each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shield/ThreadTaskRunner.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTaskRunnerTest, RunsPostedTasksInOrderOnItsOwnThread) {
    ThreadTaskRunner runner;
    std::vector<int> order;
    std::thread::id where;
    for (int i = 0; i < 100; ++i) runner.post([&order, i] { order.push_back(i); });
    // Queued behind the hundred tasks, so once it returns they have all run and order can be read
    // here without a lock.
    runner.runAndWait([&] { where = std::this_thread::get_id(); });
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(where, std::this_thread::get_id());
}

TEST(ThreadTaskRunnerTest, RunAndWaitPassesOnErrors) {
    ThreadTaskRunner runner;
    EXPECT_THROW(runner.runAndWait([] { throw std::runtime_error("broken step"); }),
                 std::runtime_error);
    int after = 0;
    runner.runAndWait([&] { after = 1; });  // the runner survives the failed step
    EXPECT_EQ(after, 1);
}

TEST(ThreadTaskRunnerTest, TimerRepeatsUntilItsHandleGoes) {
    ThreadTaskRunner runner;
    std::atomic<int> ticks{0};
    std::unique_ptr<TaskRunner::Timer> timer;
    // The timer is started and later reset on the runner's own thread, so the reset cannot overlap
    // a tick. The counter is atomic because this thread reads it while ticks go on.
    runner.runAndWait([&] { timer = runner.startTimer(5ms, [&] { ++ticks; }); });
    for (int waited = 0; ticks < 3 && waited < 2000; ++waited) std::this_thread::sleep_for(1ms);
    ASSERT_GE(ticks.load(), 3);
    runner.runAndWait([&] { timer.reset(); });
    const int stoppedAt = ticks.load();
    // Six intervals, long enough for a surviving timer to show itself.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), stoppedAt);
}

}  // namespace
}  // namespace quillvex
