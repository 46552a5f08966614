/*
 * Reads a date-time from left to right with a `Reader`, which holds the text and a position, and
 * converts it to UTC with the chrono calendar types. Each step consumes what it expects or gives
 * an error text, and `parse_rfc3339` returns the first such error, so reading does not go on after
 * a failure. Ranges are checked along the way because later steps rely on them; a leap second can
 * be judged only at the end, once the offset is known.
 */
#include "updater/rfc3339.hpp"

#include <cstdint>

namespace quorvan::updater {
namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    // The '\0' given at the end matches no digit, separator or zone letter, so callers need no
    // bounds check of their own. `skip` has none either: call it only after `peek` has shown a
    // character.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip() { ++pos_; }

    // Exactly `count` decimal digits.
    std::expected<int, std::string> digits(int count, std::string_view what) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            char c = peek();
            if (c < '0' || c > '9')
                return std::unexpected("expected " + std::to_string(count) + " digits for the " +
                                       std::string(what));
            value = value * 10 + (c - '0');
            skip();
        }
        return value;
    }

    std::expected<void, std::string> literal(char expected, std::string_view after) {
        if (peek() != expected)
            return std::unexpected("expected '" + std::string(1, expected) + "' after the " +
                                   std::string(after));
        skip();
        return {};
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// 1900 is divisible by 100 but not by 400 and has no 29 February; 2000 has one.
bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` indexes the table and must be 1 to 12, which is why the parser ranges the month before
// it looks at the day.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Passes an error from `digits` through unchanged, so a missing digit is not reported as a range
// error.
std::expected<int, std::string> ranged(std::expected<int, std::string> value, int low, int high,
                                       std::string_view what) {
    if (value && (*value < low || *value > high))
        return std::unexpected(std::string(what) + " out of range (" + std::to_string(low) + "-" +
                               std::to_string(high) + ")");
    return value;
}

} // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
    Reader in(text);
    auto year = in.digits(4, "year");
    if (!year)
        return std::unexpected(year.error());
    if (auto ok = in.literal('-', "year"); !ok)
        return std::unexpected(ok.error());
    auto month = ranged(in.digits(2, "month"), 1, 12, "month");
    if (!month)
        return std::unexpected(month.error());
    if (auto ok = in.literal('-', "month"); !ok)
        return std::unexpected(ok.error());
    auto day = in.digits(2, "day");
    if (!day)
        return std::unexpected(day.error());
    if (*day < 1 || *day > days_in_month(*year, *month))
        return std::unexpected("day out of range for " + std::to_string(*year) + "-" +
                               (*month < 10 ? "0" : "") + std::to_string(*month));
    if (in.peek() != 'T' && in.peek() != 't')
        return std::unexpected(std::string("expected 'T' between the date and the time"));
    in.skip();
    auto hour = ranged(in.digits(2, "hour"), 0, 23, "hour");
    if (!hour)
        return std::unexpected(hour.error());
    if (auto ok = in.literal(':', "hour"); !ok)
        return std::unexpected(ok.error());
    auto minute = ranged(in.digits(2, "minute"), 0, 59, "minute");
    if (!minute)
        return std::unexpected(minute.error());
    if (auto ok = in.literal(':', "minute"); !ok)
        return std::unexpected(ok.error());
    auto second = ranged(in.digits(2, "second"), 0, 60, "second");
    if (!second)
        return std::unexpected(second.error());

    std::int64_t nanos = 0;
    if (in.peek() == '.') {
        in.skip();
        int count = 0;
        // What the next digit is worth in nanoseconds: `.25` gives 2 * 100,000,000 + 5 *
        // 10,000,000 = 250,000,000. After nine digits the division makes it 0, so the fraction is
        // truncated, not rounded.
        std::int64_t scale = 100'000'000;
        while (in.peek() >= '0' && in.peek() <= '9') {
            // Digits beyond nanoseconds are read and dropped.
            nanos += (in.peek() - '0') * scale;
            scale /= 10;
            ++count;
            in.skip();
        }
        if (count == 0)
            return std::unexpected(std::string("expected digits after the decimal point"));
    }

    int offset_minutes = 0;
    char zone = in.peek();
    if (zone == 'Z' || zone == 'z') {
        in.skip();
    } else if (zone == '+' || zone == '-') {
        in.skip();
        auto oh = ranged(in.digits(2, "offset hour"), 0, 23, "offset hour");
        if (!oh)
            return std::unexpected(oh.error());
        if (auto ok = in.literal(':', "offset hour"); !ok)
            return std::unexpected(ok.error());
        auto om = ranged(in.digits(2, "offset minute"), 0, 59, "offset minute");
        if (!om)
            return std::unexpected(om.error());
        // The sign covers hours and minutes together: `-05:30` is -330.
        offset_minutes = (*oh * 60 + *om) * (zone == '-' ? -1 : 1);
    } else {
        return std::unexpected(std::string("expected 'Z' or a UTC offset after the time"));
    }
    if (!in.at_end())
        return std::unexpected(std::string("unexpected characters after the UTC offset"));

    using namespace std::chrono;
    const auto date = year_month_day{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                                     std::chrono::day{unsigned(*day)}};
    // `sys_seconds` has no place for a leap second, so :60 is computed as :59 and the UTC time of
    // day is tested afterwards. `18:59:60-05:00` becomes 23:59:59 UTC and passes, `18:59:60Z` does
    // not. The date plays no part in the test.
    int whole_second = *second == 60 ? 59 : *second;
    sys_seconds local = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{whole_second};
    // The offset is how far local time is ahead of UTC: 12:30+02:00 is 10:30 UTC.
    sys_seconds utc = local - minutes{offset_minutes};
    if (*second == 60) {
        // `floor` rounds towards the past, so this is a time of day from midnight on, even before
        // 1970.
        auto time_of_day = utc - floor<days>(utc);
        if (time_of_day != hours{23} + minutes{59} + seconds{59})
            return std::unexpected(std::string("leap second outside 23:59:60 UTC"));
        // Overrides a fraction that was read, so 23:59:60.2 does not sort among the fractions of
        // 23:59:59.
        nanos = 999'999'999;
    }

    DateTime result;
    result.text = std::string(text);
    result.utc = utc;
    result.fraction = nanoseconds{nanos};
    result.offset = minutes{offset_minutes};
    return result;
}

} // namespace quorvan::updater
