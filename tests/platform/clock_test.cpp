#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(ClockConvention, FollowsTheTimeFormatOfTheLocale) {
    struct Case {
        const char* format;
        char separator;
        bool twelveHour;
    };
    const Case cases[] = {
        {"%H:%M:%S", ':', false},     // C, en_GB, de_DE
        {"%T", ':', false},           // says nothing of its own
        {"%H.%M.%S", '.', false},     // fi_FI
        {"%k.%M", '.', false},        // hour without a leading zero
        {"%I:%M:%S %p", ':', true},   // en_US
        {"%r", ':', true},            // the locale's own 12-hour form
        {"%l.%M %p", '.', true},
        {"%H%M", ':', false},         // a directive next: no separator to take
        {"%H", ':', false},           // nothing after the hours
        {"%H\x01%M", ':', false},     // never a control character
        {"", ':', false},
    };
    for (const Case& c : cases) {
        const platform::ClockConvention convention = platform::clockConventionOf(c.format);
        EXPECT_EQ(convention.separator, c.separator) << c.format;
        EXPECT_EQ(convention.twelveHour, c.twelveHour) << c.format;
    }
    EXPECT_EQ(platform::clockConventionOf(nullptr).separator, ':');
}

}  // namespace
