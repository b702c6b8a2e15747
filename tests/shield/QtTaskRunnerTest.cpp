/*
 * Runs QtTaskRunner on a real Qt event loop: posted tasks must wait for the loop and keep their
 * order, and a timer must stop with its handle. Each test calls application() first, because the
 * event loop needs a QCoreApplication.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "shield/QtTaskRunner.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
    // QCoreApplication keeps a reference to argc and needs argv for its whole life, so both are
    // static like the application.
    static int argc = 1;
    static char name[] = "shield_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

template <typename Done>
bool processEventsUntil(Done done) {
    QDeadlineTimer deadline(5s);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met during the last pass counts even if the deadline has
    // expired.
    return done();
}

TEST(QtTaskRunnerTest, PostedTasksWaitForTheEventLoop) {
    application();
    QtTaskRunner runner;
    std::vector<int> order;
    runner.post([&] { order.push_back(1); });
    runner.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(QtTaskRunnerTest, TimerTicksUntilItsHandleGoes) {
    application();
    QtTaskRunner runner;
    int ticks = 0;
    auto timer = runner.startTimer(5ms, [&] { ++ticks; });
    ASSERT_TRUE(processEventsUntil([&] { return ticks >= 2; }));
    timer.reset();
    const int stoppedAt = ticks;
    QEventLoop pause;  // six intervals of a running event loop
    QTimer::singleShot(30ms, &pause, &QEventLoop::quit);
    pause.exec();
    EXPECT_EQ(ticks, stoppedAt);
}

}  // namespace
}  // namespace quillvex
