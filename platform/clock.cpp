/*
 * Gives the program its time through a replaceable clock and converts between the forms of time it
 * uses. Wall time is a 32-bit count of seconds since 1970 with the local UTC offset already added,
 * so the calendar and DOS functions work on it with plain UTC arithmetic; only the two UTC
 * conversions look up the offset. After a change of time zone reloadTimeZone must run, or the wall
 * time kept for the current second may still have the old offset.
 */
#include "platform/clock.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string_view>
#include <ctime>
#include <time.h>

#include "platform/terminal.h"

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    // The wall clock of the last second asked for is kept: a toss asks
    // for it for every message.
    std::uint32_t wallNow() override {
        const std::int64_t utc = ::time(nullptr);
        if (utc != lastUtc_) {
            lastWall_ = wallFromUtc(utc);
            lastUtc_ = utc;
        }
        return lastWall_;
    }
    // -1 matches no present time, so the next wallNow converts again.
    void forgetTimeZone() { lastUtc_ = -1; }
    std::int64_t monotonicMs() override {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    void sleepMs(unsigned ms) override {
        writeWaitingRow();  // what the program shows while it waits
        struct timespec pause {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        // An interrupted sleep leaves the remaining time in pause, so the loop sleeps only the
        // rest.
        while (::nanosleep(&pause, &pause) != 0) {
        }
    }

private:
    std::int64_t lastUtc_ = -1;
    std::uint32_t lastWall_ = 0;
};

SystemClock systemClock;
Clock* current = &systemClock;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month1, int day) {
    // Years are counted from March, which puts the leap day at the end. For 1970-01-01 the year
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives day
    // 0.
    year -= month1 <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month1 + (month1 > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Clock& clock() { return *current; }
// The replacement is not owned and must outlive its use; null brings the system clock back.
void setClock(Clock* replacement) { current = replacement ? replacement : &systemClock; }

void reloadTimeZone() {
    ::tzset();
    systemClock.forgetTimeZone();
}

std::uint32_t wallFromUtc(std::int64_t utcSeconds) {
    time_t t = static_cast<time_t>(utcSeconds);
    struct tm local {};
    ::localtime_r(&t, &local);
    return static_cast<std::uint32_t>(utcSeconds + local.tm_gmtoff);
}

std::int64_t utcFromWall(std::uint32_t wallSeconds) {
    // The offset in force at the wall time; good to the hour of a change.
    time_t guess = static_cast<time_t>(wallSeconds);
    struct tm local {};
    ::localtime_r(&guess, &local);
    return static_cast<std::int64_t>(wallSeconds) - local.tm_gmtoff;
}

BrokenTime breakDown(std::uint32_t wallSeconds) {
    // The offset is already in the value, so a local conversion here would add it twice.
    time_t t = static_cast<time_t>(wallSeconds);
    struct tm parts {};
    ::gmtime_r(&t, &parts);
    BrokenTime result;
    result.year = parts.tm_year + 1900;
    // Months run from 0 to 11; makeWallTime adds the 1 again.
    result.month = parts.tm_mon;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    result.weekday = parts.tm_wday;
    return result;
}

std::uint32_t makeWallTime(const BrokenTime& time) {
    std::int64_t days = daysFromCivil(time.year, time.month + 1, time.day);
    return static_cast<std::uint32_t>(days * 86400 + time.hour * 3600 + time.minute * 60 + time.second);
}

// The year has seven bits from 1980, so it is held within 1980 to 2107, and seconds go in steps of
// two: 2024-03-15 13:45:31 gives date 22639 and time 28079, and reads back as 13:45:30.
void toDosDateTime(std::uint32_t wallSeconds, std::uint16_t& date, std::uint16_t& time) {
    BrokenTime t = breakDown(wallSeconds);
    int year = t.year < 1980 ? 0 : t.year - 1980;
    if (year > 127) year = 127;
    date = static_cast<std::uint16_t>((year << 9) | ((t.month + 1) << 5) | t.day);
    time = static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

std::uint32_t fromDosDateTime(std::uint16_t date, std::uint16_t time) {
    BrokenTime t;
    t.year = 1980 + (date >> 9);
    t.month = ((date >> 5) & 15) - 1;
    t.day = date & 31;
    // The four month bits can hold 0 or 13 to 15, which become January. Hours up to 31 and minutes
    // up to 63 are not cut: makeWallTime carries them over.
    if (t.month < 0 || t.month > 11) t.month = 0;
    if (t.day < 1) t.day = 1;
    t.hour = time >> 11;
    t.minute = (time >> 5) & 63;
    t.second = (time & 31) * 2;
    return makeWallTime(t);
}

ClockConvention clockConventionOf(const char* timeFormat) {
    ClockConvention convention;
    if (!timeFormat) return convention;
    const std::string_view format(timeFormat);
    convention.twelveHour = format.find("%I") != std::string_view::npos ||
                            format.find("%l") != std::string_view::npos || format.find("%r") != std::string_view::npos;
    for (const char* hours : {"%H", "%I", "%k", "%l"}) {
        const std::size_t at = format.find(hours);
        // An hour at the very end has no character after it, so the next specifier is tried.
        // "%H:%M" gives ':', while "%H%M" ends the search with the default separator.
        if (at == std::string_view::npos || at + 2 >= format.size()) continue;
        const char next = format[at + 2];
        if (next > ' ' && next < 0x7F && next != '%') convention.separator = next;
        break;
    }
    return convention;
}

ClockConvention localClockConvention() {
    const locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return ClockConvention{};
    // The format text belongs to the locale object, so it is evaluated before that is freed.
    const ClockConvention convention = clockConventionOf(nl_langinfo_l(T_FMT, user));
    freelocale(user);
    return convention;
}

}  // namespace platform
