/*
 * Checks the timestamp parser with two tables, one of accepted texts and one of refused texts with
 * their exact messages. An accepted text yields the instant in UTC as whole seconds, the fraction
 * as nanoseconds, the original offset and the text itself.
 */
#include "updater/rfc3339.hpp"

#include <gtest/gtest.h>

namespace quorvan::updater {
namespace {

using namespace std::chrono;

// Builds the expected instant by plain addition on top of the calendar day, independently of the
// parser under test.
sys_seconds utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(ParseRfc3339, ReadsInstantFractionAndOffset) {
    struct Case {
        std::string_view text;
        sys_seconds utc;
        nanoseconds fraction;
        minutes offset;
    };
    // The offset is subtracted to reach UTC: 12:30 at +02:00 is 10:30, and 00:10 at -05:30 is
    // 05:40. Its sign covers the minutes too, so -05:30 is -(5 * 60 + 30) = -330. A leap second
    // has no value of its own in `sys_seconds`, so it is held as second 59 with the largest
    // nanosecond fraction. The rule is applied after conversion: 15:59:60 at -08:00 is 23:59:60
    // UTC.
    const Case cases[] = {
        {"2025-06-01T12:30:00Z", utc(2025, 6, 1, 12, 30, 0), 0ns, 0min},
        {"2025-06-01t12:30:00z", utc(2025, 6, 1, 12, 30, 0), 0ns, 0min},
        {"2025-06-01T12:30:00.5+02:00", utc(2025, 6, 1, 10, 30, 0), 500ms, 120min},
        {"2025-06-01T00:10:00.123456789-05:30", utc(2025, 6, 1, 5, 40, 0), 123456789ns, -330min},
        // Digits past nanoseconds are read and dropped.
        {"2025-06-01T00:00:00.0000000019Z", utc(2025, 6, 1, 0, 0, 0), 1ns, 0min},
        {"2024-02-29T23:59:59+00:00", utc(2024, 2, 29, 23, 59, 59), 0ns, 0min},
        {"2000-02-29T00:00:00Z", utc(2000, 2, 29, 0, 0, 0), 0ns, 0min},
        // An offset that crosses midnight and the year.
        {"2025-01-01T01:00:00+02:00", utc(2024, 12, 31, 23, 0, 0), 0ns, 120min},
        // Leap seconds exist only at 23:59:60 UTC.
        {"1990-12-31T23:59:60Z", utc(1990, 12, 31, 23, 59, 59), 999999999ns, 0min},
        {"1990-12-31T15:59:60-08:00", utc(1990, 12, 31, 23, 59, 59), 999999999ns, -480min},
    };
    for (const Case& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        // The text is kept exactly as given, so lowercase `t` and `z` and the dropped fraction
        // digits survive in it.
        EXPECT_EQ(parsed->text, c.text);
        EXPECT_EQ(parsed->utc, c.utc) << c.text;
        EXPECT_EQ(parsed->fraction, c.fraction) << c.text;
        EXPECT_EQ(parsed->offset, c.offset) << c.text;
    }
}

TEST(ParseRfc3339, RejectsWithATextNamingTheFault) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Where two fields are wrong, the earlier one is named: `2025-13-40` reports the month, not
    // the day. 1900 has no 29 February because a century is a leap year only when 400 divides it,
    // unlike 2000 in the table above. Second 60 passes the range check and may then still fail the
    // leap second rule.
    const Case cases[] = {
        {"2025-13-40T00:00:00Z", "month out of range (1-12)"},
        {"2025-00-10T00:00:00Z", "month out of range (1-12)"},
        {"2025-02-29T00:00:00Z", "day out of range for 2025-02"},
        {"1900-02-29T00:00:00Z", "day out of range for 1900-02"},
        {"2025-04-31T00:00:00Z", "day out of range for 2025-04"},
        {"2025-04-00T00:00:00Z", "day out of range for 2025-04"},
        {"2025-06-01T24:00:00Z", "hour out of range (0-23)"},
        {"2025-06-01T12:60:00Z", "minute out of range (0-59)"},
        {"2025-06-01T12:00:61Z", "second out of range (0-60)"},
        {"2025-06-01T12:30:60Z", "leap second outside 23:59:60 UTC"},
        {"2025-06-01T12:00:00+24:00", "offset hour out of range (0-23)"},
        {"2025-06-01T12:00:00+02:60", "offset minute out of range (0-59)"},
        {"2025-06-01T12:00:00+0200", "expected ':' after the offset hour"},
        {"2025-06-01T12:00:00", "expected 'Z' or a UTC offset after the time"},
        {"2025-06-01 12:00:00Z", "expected 'T' between the date and the time"},
        {"2025-06-01", "expected 'T' between the date and the time"},
        {"2025-06-01T12:00:00.Z", "expected digits after the decimal point"},
        {"2025-06-01T12:00:00Zjunk", "unexpected characters after the UTC offset"},
        {"25-06-01T12:00:00Z", "expected 4 digits for the year"},
        {"2025-6-01T12:00:00Z", "expected 2 digits for the month"},
        {"2025/06/01T12:00:00Z", "expected '-' after the year"},
        {"", "expected 4 digits for the year"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        // The texts are compared whole because the manifest decoder puts them into its own
        // messages for `pub_date`.
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

} // namespace
} // namespace quorvan::updater
