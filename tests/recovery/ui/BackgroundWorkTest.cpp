/*
 * Exercises run(), which takes a work step and an apply step: the work's value or exception
 * travels in a WorkOutcome to the apply step on the application's thread. Each test therefore has
 * to pump events until that step has run or been destroyed. The last test controls the timing with
 * a promise so that the owner dies first.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <future>
#include <memory>

#include "EventLoop.h"
#include "recovery/ui/BackgroundWork.h"

namespace quillvex {
namespace {

class BackgroundWorkTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureQtApplication(); }
};

TEST_F(BackgroundWorkTest, RunsOffTheUiThreadAndAppliesOnIt) {
    BackgroundWork work;
    QThread* workerThread = nullptr;
    QThread* applyThread = nullptr;
    std::optional<int> result;
    work.run(
        [&workerThread] {
            workerThread = QThread::currentThread();
            return 42;
        },
        [&](WorkOutcome<int> outcome) {
            applyThread = QThread::currentThread();
            result = outcome.value;
        });
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(applyThread, QCoreApplication::instance()->thread());
}

TEST_F(BackgroundWorkTest, HandsOnTheErrorTheWorkRaised) {
    BackgroundWork work;
    std::optional<std::string> text;
    // The return type is spelled out because a lambda that only throws would deduce void, while
    // the apply step takes a WorkOutcome<int>.
    work.run([]() -> int { throw std::runtime_error("disk full"); },
             [&](WorkOutcome<int> outcome) {
                 EXPECT_FALSE(outcome.value);
                 text = errorText(outcome.error, [](const std::exception& e) { return e.what(); });
             });
    ASSERT_TRUE(processEventsUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, "disk full");
}

// A screen that was left must not be touched by the answer of work it started.
TEST_F(BackgroundWorkTest, DropsTheResultWhenTheOwnerIsGone) {
    auto work = std::make_unique<BackgroundWork>();
    auto applied = std::make_shared<bool>(false);
    auto tracker = std::make_shared<int>(0);  // shared with the apply step; freed with it
    std::weak_ptr<int> applyStepAlive = tracker;
    std::promise<void> release;
    auto gate = release.get_future().share();
    work->run(
        [gate] {
            gate.wait();
            return 1;
        },
        [applied, tracker = std::move(tracker)](WorkOutcome<int>) { *applied = true; });
    // The owner goes while the work still waits at the gate, so the result can't arrive before the
    // destruction. The destructor must not wait for the work either, since the gate opens only on
    // the next line.
    work.reset();
    release.set_value();
    // The apply step is destroyed once its posted call was delivered (or dropped).
    ASSERT_TRUE(processEventsUntil([&] { return applyStepAlive.expired(); }));
    EXPECT_FALSE(*applied);
}

}  // namespace
}  // namespace quillvex
