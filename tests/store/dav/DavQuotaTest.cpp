/*
 * Checks how the quota keeps its cached values and when it asks the native host for new ones. The
 * fixture joins one quota to a scripted host and a hand-moved clock: a test sets the host's
 * answer, moves the time, calls refresh and then reads the current values and the number of
 * recorded calls.
 */
#include <gtest/gtest.h>

#include "DavTestSupport.h"
#include "store/dav/DavQuota.h"

namespace quillvex {
namespace {

using davtest::ManualClock;
using davtest::ScriptedNativeHost;
using nlohmann::json;

class DavQuotaTest : public ::testing::Test {
  protected:
    std::function<std::optional<std::filesystem::path>()> location = [] {
        return std::filesystem::path("/vault");
    };
    void refreshLater() {
        clock.now += DavQuota::kRefreshInterval;
        quota.refresh(location);
    }

    ScriptedNativeHost host;
    ManualClock clock;
    // Takes host and the clock's source when it is built, so it must stay declared after both:
    // members are initialised in declaration order.
    DavQuota quota{host, clock.source()};
};

TEST_F(DavQuotaTest, StartsAtTheFixedQuota) {
    EXPECT_EQ(quota.current().total, 107374182400);
    EXPECT_EQ(quota.current().free, 53687091200);
}

TEST_F(DavQuotaTest, StoreWithoutBackendNeverAsks) {
    quota.refresh({});
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(DavQuotaTest, BackendWithoutLocationGivesTheFixedQuota) {
    host.answer = [](const json&) { return json{{"total", 10}, {"free", 3}}; };
    quota.refresh(location);
    EXPECT_EQ(quota.current().free, 3);
    // The next refresh is due by time, yet the call count stays at 1: without a folder nothing is
    // asked, and the values 10 and 3 are dropped.
    location = [] { return std::nullopt; };
    refreshLater();
    EXPECT_EQ(quota.current().total, DavQuota::kFixedTotal);
    EXPECT_EQ(quota.current().free, DavQuota::kFixedFree);
    EXPECT_EQ(host.calls().size(), 1u);
}

TEST_F(DavQuotaTest, MalformedOrFailedAnswersKeepTheLastValues) {
    host.answer = [](const json&) { return json{{"total", 5000}, {"free", 2000}}; };
    quota.refresh(location);
    // An answer counts only as an object with both numbers as integers. 18446744073709551615 is
    // 2^64 - 1, beyond a signed 64-bit value.
    const std::vector<std::function<json(const json&)>> bad = {
        [](const json&) { return json(); },
        [](const json&) {
            return json::array({1, 2});
        },
        [](const json&) {
            return json{{"total", 1}};
        },
        [](const json&) {
            return json{{"total", "1"}, {"free", 1}};
        },
        [](const json&) {
            return json{{"total", 1.5}, {"free", 1}};
        },
        [](const json&) {
            return json{{"total", 1}, {"free", nullptr}};
        },
        [](const json&) {
            return json{{"total", 18446744073709551615ULL}, {"free", 1}};
        },
        [](const json&) -> json { throw NativeHostError("no handler"); },
    };
    for (const auto& answer : bad) {
        host.answer = answer;
        refreshLater();
        EXPECT_EQ(quota.current().total, 5000);
        EXPECT_EQ(quota.current().free, 2000);
    }
    EXPECT_EQ(host.calls().size(), 1u + bad.size());
}

TEST_F(DavQuotaTest, AsksAtMostOnceInTenSecondsEvenAfterAFailure) {
    host.answer = [](const json&) -> json { throw NativeHostError("busy"); };
    quota.refresh(location);
    // One microsecond short of the interval. The failed call has started the wait too, so this
    // refresh asks nothing.
    clock.now += DavQuota::kRefreshInterval - std::chrono::microseconds(1);
    quota.refresh(location);
    EXPECT_EQ(host.calls().size(), 1u);
    clock.now += std::chrono::microseconds(1);
    quota.refresh(location);
    EXPECT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[1].argument, "/vault");
}

}  // namespace
}  // namespace quillvex
