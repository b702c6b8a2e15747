/*
 * Checks when a published item is delivered and to whom. Publishing only queues the item and the
 * manual runner delivers it later, so the tests attach, cancel or replace listeners between the
 * two steps and then compare what each vector received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ManualTaskRunner.h"
#include "shield/BroadcastStream.h"

namespace quillvex {
namespace {

class BroadcastStreamTest : public ::testing::Test {
  protected:
    // The caller has to keep the returned subscription, as dropping it detaches the listener. The
    // listener writes to `received` by reference, so the vector is declared before the
    // subscription and outlives it.
    StreamSubscription listenInto(std::vector<std::string>& received) {
        return stream.listen([&received](const std::string& item) { received.push_back(item); });
    }

    ManualTaskRunner runner;
    BroadcastStream<std::string> stream{runner};
};

TEST_F(BroadcastStreamTest, DeliversAfterTheCurrentStepToEveryListener) {
    std::vector<std::string> first, second;
    auto a = listenInto(first);
    auto b = listenInto(second);
    stream.publish("one");
    stream.publish("two");
    EXPECT_TRUE(first.empty());  // not within the publishing step
    runner.runPending();
    EXPECT_EQ(first, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(second, first);
}

TEST_F(BroadcastStreamTest, ReachesOnlyListenersAttachedAtPublishAndStillAtDelivery) {
    std::vector<std::string> early, late, leaving;
    auto keep = listenInto(early);
    auto gone = listenInto(leaving);
    stream.publish("item");
    // Joins between publishing and delivery and gets nothing. The cancel below shows the other
    // half: being attached at publishing does not help a listener that has left by delivery.
    auto joined = listenInto(late);
    gone.cancel();
    runner.runPending();
    EXPECT_EQ(early, std::vector<std::string>{"item"});
    EXPECT_TRUE(late.empty());
    EXPECT_TRUE(leaving.empty());
}

TEST_F(BroadcastStreamTest, ItemsWithoutListenersAreLost) {
    stream.publish("nobody hears this");
    std::vector<std::string> received;
    auto subscription = listenInto(received);
    runner.runPending();
    EXPECT_TRUE(received.empty());
}

TEST_F(BroadcastStreamTest, SubscriptionDetachesWhenDestroyedOrReplaced) {
    std::vector<std::string> first, second;
    {
        auto scoped = listenInto(first);
        // The listener is attached at this moment but gone at the closing brace, before the runner
        // delivers, so "a" reaches nobody.
        stream.publish("a");
    }
    auto moved = listenInto(first);
    moved = listenInto(second);  // the first attachment ends here
    stream.publish("b");
    runner.runPending();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace quillvex
