#include "text/utf8_repair.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(Utf8Repair, ReplacesEachMaximalBadSubsequenceOnce) {
    const std::string r(fffd);
    const struct {
        std::string_view in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caff\xC3\xA8 \xE2\x80\x94 \xF0\x9F\x98\x80",
         "caff\xC3\xA8 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\xFF", r},
        {"a\x80z", "a" + r + "z"},
        {"\xE2\x82", r},                     // a 3-byte sequence cut short: one replacement
        {"\xF0\x9F\x98z", r + "z"},          // a 4-byte sequence cut short
        {"\xC0\xAF", r + r},                 // overlong: never a valid lead
        {"\xE0\x80\x80", r + r + r},         // overlong 3-byte form
        {"\xED\xA0\x80", r + r + r},         // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
        {"\xF5\x80", r + r},
        {"\xC3(", r + "("},
        // Long enough for the eight-bytes-at-a-time ASCII path.
        {"abcdefgh\xFFijklmnop", "abcdefgh" + r + "ijklmnop"},
        {"abcdefg\xC3\xA8hijklmno", "abcdefg\xC3\xA8hijklmno"},
        {"abcdefghijklmno\xE2\x80", "abcdefghijklmno" + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
        EXPECT_EQ(repair_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(bytes), c.out == c.in);
    }
}

} // namespace
} // namespace quorvan
