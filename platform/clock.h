// Time. Time stamps are local wall-clock seconds since 1970 (the local time
// read as if it were UTC); waits use a monotonic clock. Tests replace the
// whole clock with a fake one whose sleeps only advance it.
#pragma once

#include <cstdint>

namespace platform {

struct BrokenTime {
    int year = 1970;  // full year
    int month = 0;    // 0-11
    int day = 1;      // 1-31
    int hour = 0, minute = 0, second = 0;
    int weekday = 4;  // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t wallNow() = 0;
    virtual std::int64_t monotonicMs() = 0;
    virtual void sleepMs(unsigned ms) = 0;
};

// The clock in force: the system's, unless a test installed its own.
Clock& clock();
void setClock(Clock* replacement);  // nullptr restores the system clock

inline std::uint32_t wallNow() { return clock().wallNow(); }
inline std::int64_t monotonicMs() { return clock().monotonicMs(); }
inline void sleepMs(unsigned ms) { clock().sleepMs(ms); }

BrokenTime breakDown(std::uint32_t wallSeconds);
std::uint32_t makeWallTime(const BrokenTime& time);  // weekday ignored

// DOS packed date (bits: year-1980 << 9 | month 1-12 << 5 | day) and time
// (hour << 11 | minute << 5 | second / 2).
void toDosDateTime(std::uint32_t wallSeconds, std::uint16_t& date, std::uint16_t& time);
std::uint32_t fromDosDateTime(std::uint16_t date, std::uint16_t time);

// Conversions between the system's UTC seconds and wall-clock seconds.
std::uint32_t wallFromUtc(std::int64_t utcSeconds);
// Reads the time zone (TZ) afresh for the conversions and the system clock.
void reloadTimeZone();
std::int64_t utcFromWall(std::uint32_t wallSeconds);

// How the user's locale (LC_ALL, LC_TIME, LANG) shows a time of day: the
// character between hours and minutes, and whether hours count to 12.
struct ClockConvention {
    char separator = ':';
    bool twelveHour = false;
};
ClockConvention localClockConvention();
// The convention a strftime time format ("%H:%M:%S", "%I.%M %p", "%r" ...)
// follows; ':' and 24 hours where it says nothing usable.
ClockConvention clockConventionOf(const char* timeFormat);

// A clock for tests: starts at a given wall time; sleeping advances it.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::uint32_t wall) : wall_(wall) {}
    std::uint32_t wallNow() override { return wall_ + static_cast<std::uint32_t>(ms_ / 1000); }
    std::int64_t monotonicMs() override { return ms_; }
    void sleepMs(unsigned ms) override { ms_ += ms; }
    void advanceSeconds(unsigned s) { ms_ += std::int64_t(s) * 1000; }

private:
    std::uint32_t wall_;
    std::int64_t ms_ = 0;
};

}  // namespace platform
