/*
 * Checks the conversion between ISO date-time text and clock times in both directions, and the
 * file entry time that is read from such text. Expected times are built from calendar fields by a
 * helper that uses neither the formatter nor the parser. One test changes the process-wide TZ
 * variable and has to put it back, because later tests in the same process would see it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "store/index/FileEntry.h"
#include "store/index/IsoTimestamp.h"

namespace quillvex {
namespace {

using namespace std::chrono;

// Adds the parts to midnight UTC of the given day. The last argument is the whole fraction in
// microseconds, so .123 is passed as 123000.
sys_time<microseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
}

// The fraction has three digits when the microseconds are a multiple of 1000 and six otherwise: 0
// gives .000 and 7 gives .000007.
TEST(IsoTimestampTest, FormatsMillisecondsAndMicrosecondsOnlyWhenPresent) {
    EXPECT_EQ(formatIsoTimestamp(utc(2024, 3, 9, 7, 5, 3, 123000)), "2024-03-09T07:05:03.123Z");
    EXPECT_EQ(formatIsoTimestamp(utc(2024, 3, 9, 7, 5, 3, 123456)), "2024-03-09T07:05:03.123456Z");
    EXPECT_EQ(formatIsoTimestamp(utc(1999, 12, 31, 23, 59, 59, 0)), "1999-12-31T23:59:59.000Z");
    EXPECT_EQ(formatIsoTimestamp(utc(2024, 1, 1, 0, 0, 0, 7)), "2024-01-01T00:00:00.000007Z");
    // Nanoseconds below a microsecond are dropped, not rounded into the next one.
    EXPECT_EQ(formatIsoTimestamp(system_clock::time_point{utc(2024, 1, 1, 0, 0, 0, 1)} +
                                 nanoseconds{999}),
              "2024-01-01T00:00:00.000001Z");
}

TEST(IsoTimestampTest, ParsesIsoDateTimes) {
    // An offset is taken off the written time: 09:05:03+02:00 and 02:05:03-0500 are both 07:05:03
    // UTC. A seventh fraction digit is cut, a date alone means midnight UTC, and 24:00:00 on 29
    // February is the start of 1 March.
    const std::vector<std::pair<std::string, sys_time<microseconds>>> cases = {
        {"2024-03-09T07:05:03.123Z", utc(2024, 3, 9, 7, 5, 3, 123000)},
        {"2024-03-09T07:05:03.123456Z", utc(2024, 3, 9, 7, 5, 3, 123456)},
        {"2024-03-09T07:05:03.1234567Z", utc(2024, 3, 9, 7, 5, 3, 123456)},
        {"2024-03-09T07:05:03,5Z", utc(2024, 3, 9, 7, 5, 3, 500000)},
        {"2024-03-09T07:05:03Z", utc(2024, 3, 9, 7, 5, 3, 0)},
        {"2024-03-09T07:05Z", utc(2024, 3, 9, 7, 5, 0, 0)},
        {"2024-03-09T09:05:03+02:00", utc(2024, 3, 9, 7, 5, 3, 0)},
        {"2024-03-09T02:05:03-0500", utc(2024, 3, 9, 7, 5, 3, 0)},
        {"2024-03-09T09:05:03+02", utc(2024, 3, 9, 7, 5, 3, 0)},
        {"2024-03-09", utc(2024, 3, 9, 0, 0, 0, 0)},
        {"2024-02-29T24:00:00Z", utc(2024, 3, 1, 0, 0, 0, 0)},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parseIsoTimestamp(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(IsoTimestampTest, RefusesWhatIsNoDateTime) {
    // 2023-02-29 fails because 2023 is no leap year. Hour 24 is accepted above as 24:00:00, but
    // one second more is refused.
    for (const char* text :
         {"", "yesterday", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-03-09T25:00:00Z",
          "2024-03-09T07:60:00Z", "2024-03-09T07:05:03.Z", "2024-03-09T07:05:03Zjunk",
          "2024-3-9T07:05:03Z", "2024-03-09T07", "2024-03-09T07:05:03+2:00",
          "2024-03-09T24:00:01Z"}) {
        EXPECT_FALSE(parseIsoTimestamp(text).has_value()) << text;
    }
}

/// Sets the TZ variable (none: removes it) and has the C library read it again.
void setTimeZone(const char* value) {
#ifdef _WIN32
    _putenv_s("TZ", value ? value : "");  // empty removes it
    _tzset();
#else
    value ? setenv("TZ", value, 1) : unsetenv("TZ");
    tzset();
#endif
}

TEST(IsoTimestampTest, TimeWithoutOffsetIsLocalTime) {
    const char* previous = std::getenv("TZ");
    // Copied before TZ changes, because the pointer from getenv may not stay valid once the
    // environment is modified.
    const std::string saved = previous ? previous : "";
    setTimeZone("UTC-3");  // the same sign on POSIX and Windows: three hours east of UTC
    const auto parsed = parseIsoTimestamp("2024-03-09T10:05:03.25");
    // Restored before the assertions: a failing ASSERT_TRUE leaves the test at once and would pass
    // the changed zone on to later tests.
    setTimeZone(previous ? saved.c_str() : nullptr);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, utc(2024, 3, 9, 7, 5, 3, 250000));
}

TEST(IsoTimestampTest, FileEntryTimeFallsBackToNow) {
    FileEntry entry{"u", 1, "2020-05-06T07:08:09.010Z"};
    EXPECT_EQ(entry.modifiedTime(), utc(2020, 5, 6, 7, 8, 9, 10000));
    for (const auto& stored : {std::optional<std::string>{}, std::optional<std::string>{"bad"}}) {
        entry.lastModified = stored;
        // The clock is read on both sides of the call, so "now" can be checked as a range.
        const auto before = system_clock::now();
        const auto time = entry.modifiedTime();
        EXPECT_GE(time, before);
        EXPECT_LE(time, system_clock::now());
    }
}

}  // namespace
}  // namespace quillvex
