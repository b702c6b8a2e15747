/*
 * Converts between system clock times and ISO 8601 text. Formatting floors the time to
 * microseconds and splits it into a calendar date and a time of day. Parsing runs in stages: a
 * cursor checks the shape and fills a plain record of fields, two checks then test their ranges,
 * and only after that is a time point computed. Text with an offset, or a date alone, is worked
 * out directly in UTC, while a time without offset goes through the C library's local time zone.
 */
#include "store/index/IsoTimestamp.h"

#include <cstdio>
#include <ctime>

namespace quillvex {
namespace {

using namespace std::chrono;

/// A small cursor over the text; every reader returns false when the expected piece is absent.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The cursor keeps at_ at or below the text's size, which is what lets digits() subtract the
    // two without wrapping.
    bool done() const { return at_ == text_.size(); }
    bool peek(char c) const { return !done() && text_[at_] == c; }
    bool accept(char c) {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }
    bool acceptEither(char a, char b) { return accept(a) || accept(b); }
    // Takes exactly `count` ASCII digits. On failure the position stays put, but `value` may
    // already hold part of the number.
    bool digits(std::size_t count, int& value) {
        if (text_.size() - at_ < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return true;
    }
    /// Reads one or more digits as a fraction of a second, in microseconds.
    bool fraction(int& micros) {
        micros = 0;
        int scale = 100000;
        std::size_t count = 0;
        while (!done() && text_[at_] >= '0' && text_[at_] <= '9') {
            micros += (text_[at_] - '0') * scale;
            // The scale drops to 0 after six digits, so further ones are consumed but add nothing:
            // "5" gives 500000, and "1234567" gives 123456, cut off rather than rounded.
            scale /= 10;
            ++at_;
            ++count;
        }
        return count > 0;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    bool hasTime = false;
    std::optional<int> offsetMinutes;  // none: local time
};

// Text with neither Z nor a sign succeeds and leaves offsetMinutes empty; stray characters there
// are caught by the final done() in readFields.
bool readOffset(Reader& in, Fields& f) {
    if (in.acceptEither('Z', 'z')) {
        f.offsetMinutes = 0;
        return true;
    }
    int sign = 0;
    if (in.accept('+'))
        sign = 1;
    else if (in.accept('-'))
        sign = -1;
    else
        return true;  // no offset
    int hours = 0, minutes = 0;
    if (!in.digits(2, hours) || hours > 23) return false;
    if (in.accept(':')) {
        if (!in.digits(2, minutes)) return false;
    } else if (!in.done() && !in.digits(2, minutes)) {
        return false;
    }
    if (minutes > 59) return false;
    f.offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

bool readFields(std::string_view text, Fields& f) {
    Reader in(text);
    if (!in.digits(4, f.year) || !in.accept('-') || !in.digits(2, f.month) || !in.accept('-') ||
        !in.digits(2, f.day)) {
        return false;
    }
    if (in.acceptEither('T', 't')) {
        f.hasTime = true;
        if (!in.digits(2, f.hour) || !in.accept(':') || !in.digits(2, f.minute)) return false;
        if (in.accept(':')) {
            if (!in.digits(2, f.second)) return false;
            if (in.acceptEither('.', ',') && !in.fraction(f.micros)) return false;
        }
        if (!readOffset(in, f)) return false;
    }
    // Anything left over makes the whole text invalid.
    return in.done();
}

bool validDate(const Fields& f) {
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                              day{static_cast<unsigned>(f.day)}};
    return date.ok();
}

bool validTime(const Fields& f) {
    // Hour 24 is accepted only as the exact end of the day; adding 24 hours to the date then
    // yields the next midnight.
    if (f.hour == 24) return f.minute == 0 && f.second == 0 && f.micros == 0;
    return f.hour < 24 && f.minute < 60 && f.second <= 60;  // 60: a leap second
}

}  // namespace

std::string formatIsoTimestamp(system_clock::time_point time) {
    // Flooring, unlike a cast, rounds towards the past, so a time before 1970 still falls in its
    // own day with a non-negative time of day.
    const auto micros = floor<microseconds>(time);
    const auto dayStart = floor<days>(micros);
    const year_month_day date{dayStart};
    const hh_mm_ss clock{micros - dayStart};
    const auto fraction = clock.subseconds().count();
    char text[40];
    const int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(fraction / 1000));
    std::string out(text, static_cast<std::size_t>(length));
    // A fraction of 123456 microseconds prints as ".123456" and 123000 as ".123"; zero padding
    // keeps 123004 as ".123004".
    if (fraction % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(fraction % 1000));
        out += text;
    }
    out += 'Z';
    return out;
}

std::optional<system_clock::time_point> parseIsoTimestamp(std::string_view text) {
    Fields f;
    if (!readFields(text, f) || !validDate(f) || !validTime(f)) return std::nullopt;
    const sys_days date{year{f.year} / month{static_cast<unsigned>(f.month)} /
                        day{static_cast<unsigned>(f.day)}};
    const auto wallClock =
        hours{f.hour} + minutes{f.minute} + seconds{f.second} + microseconds{f.micros};
    if (!f.hasTime || f.offsetMinutes) {
        // A date alone counts as midnight UTC, as JavaScript reads it.
        const int offset = f.offsetMinutes.value_or(0);
        // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00+02:00
        // becomes 10:00 UTC.
        return system_clock::time_point{date + wallClock - minutes{offset}};
    }
    std::tm local{};
    // struct tm counts years from 1900 and months from 0.
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // A negative value makes mktime decide itself whether daylight saving time applies on that
    // date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    // time_t carries whole seconds here, so the fraction is added back separately.
    return system_clock::from_time_t(seconds) + microseconds{f.micros};
}

}  // namespace quillvex
