/*
 * Checks that decoding touches only a % followed by two hex digits, and that the encode sets
 * differ in the bytes they escape.
 */
#include "text/percent_decoding.hpp"
#include "url/percent_encoding.hpp"

#include <gtest/gtest.h>

namespace quorvan::url {
namespace {

// In "%%41" the first % stays and decoding resumes at the very next byte, giving "%A".
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
    const struct {
        const char* input;
        // Not a C string, because "%00x" decodes to a NUL followed by x.
        std::string decoded;
    } cases[] = {
        {"%41%7e%7E", "A~~"},          {"%", "%"},     {"a%4", "a%4"},
        {"%zz%4g", "%zz%4g"},          {"%%41", "%A"}, {"%00x", std::string("\0x", 2)},
        {"%FF%c3%A9", "\xff\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.input), c.decoded) << c.input;
    }
}

TEST(PercentEncode, ComponentSetEscapesWhatUserinfoKeeps) {
    // The parser never uses the component set, but callers building URLs do.
    EXPECT_EQ(percent_encode("a$%&+,b", PercentEncodeSet::component), "a%24%25%26%2B%2Cb");
    EXPECT_EQ(percent_encode("a$%&+,b", PercentEncodeSet::userinfo), "a$%&+,b");
    EXPECT_EQ(percent_encode("\x7f\xc3\xa9\x1f", PercentEncodeSet::c0_control), "%7F%C3%A9%1F");
}

} // namespace
} // namespace quorvan::url
