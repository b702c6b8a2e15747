/*
 * Formats a time point as fixed-width English date text, using its own name tables so that the
 * process locale cannot change the result.
 */
#include "store/dav/HttpDate.h"

#include <array>
#include <cstdio>

namespace quillvex {
using namespace std::chrono;

std::string HttpDate::format(TimePoint time) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one second
    // before the epoch gives 31 Dec 1969, 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[40];
    // Weekdays count from Sunday as 0, but months from 1, hence the "- 1": November, 11, reads
    // kMonths[10].
    std::snprintf(
        text, sizeof text, "%s, %02u %s %d %02d:%02d:%02d GMT", kDays[weekday{day}.c_encoding()],
        static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
        static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace quillvex
