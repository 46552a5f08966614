/*
 * Checks the version parser and the ordering that is applied to its results. Tests call
 * parse_version directly where acceptance or refusal is the point, and go through v() where a
 * valid version is only an ingredient for is_newer_version. The ordering tests list versions from
 * lowest to highest and compare them in both directions, so a new entry must be inserted at its
 * exact place. Unlike standard semantic version precedence, the order also lets build metadata
 * break ties.
 */
#include "config/semver.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvan {
namespace {

// A text that does not parse is recorded as a failure and replaced by a default Version, so the
// calling test runs on. error() is evaluated only when the check fails, since gtest builds the
// message on that path alone.
Version v(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return parsed.value_or(Version{});
}

TEST(ParseVersion, AcceptsValidTextsAndPrintsThemBackUnchanged) {
    // 18446744073709551615 is 2^64 - 1, the largest value a component can hold. Printing must
    // reproduce the input exactly, so leading zeros in build identifiers and pre-release numbers
    // beyond 64 bits have to survive parsing.
    for (std::string_view text : {
             "0.0.0", "1.1.3", "1.1.3-rc.1", "1.1.3+1",
             "1.1.3+007", // build identifiers may have leading zeros
             "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0-alpha+001",
             "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
             "18446744073709551615.18446744073709551615.18446744073709551615",
             "1.0.0-18446744073709551616", // pre-release numbers are unbounded
         }) {
        auto parsed = parse_version(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
        EXPECT_EQ(to_string(*parsed), text);
    }
}

TEST(ParseVersion, SplitsComponentsAndIdentifiers) {
    Version parsed = v("10.20.30-rc.1+build.5");
    EXPECT_EQ(parsed.major, 10u);
    EXPECT_EQ(parsed.minor, 20u);
    EXPECT_EQ(parsed.patch, 30u);
    // Identifiers are split at the dots and kept as text, even numeric ones; the "-" and "+" that
    // introduce the two lists belong to neither.
    EXPECT_EQ(parsed.pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "5"}));
}

TEST(ParseVersion, RejectsInvalidTexts) {
    // Nothing is trimmed, completed or clamped: a surrounding space, a missing third number or a
    // component of 2^64 makes the whole text invalid.
    for (std::string_view text : {
             "",
             "1.2",
             "1",
             "1.2.3.4",
             "v1.2.3", // the manifest decoder strips the "v"s, not the parser
             "01.2.3",
             "1.02.3",
             "1.2.03",
             "1.2.3-",
             "1.2.3+",
             "1.2.3-01", // numeric pre-release identifier with a leading zero
             "1.2.3-a..b",
             "1.2.3+a..b",
             "1.2.3-alpha_beta",
             "1.2.3-é",
             " 1.2.3",
             "1.2.3 ",
             "1.2.-3",
             "-1.2.3",
             "1.2.x",
             "18446744073709551616.0.0", // beyond 64 bits
             "0.0.18446744073709551616",
         }) {
        EXPECT_FALSE(parse_version(text).has_value()) << text;
    }
}

// Each entry is strictly greater than all before it.
void expect_strictly_ascending(const std::vector<std::string_view>& ordered) {
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // A version is never newer than itself, which is what makes the order strict.
        EXPECT_FALSE(is_newer_version(v(ordered[i]), v(ordered[i]))) << ordered[i];
        // Every pair is compared, not just neighbours, so an order that is right step by step but
        // not across several steps fails as well.
        for (std::size_t j = i + 1; j < ordered.size(); ++j) {
            EXPECT_TRUE(is_newer_version(v(ordered[j]), v(ordered[i])))
                << ordered[j] << " > " << ordered[i];
            EXPECT_FALSE(is_newer_version(v(ordered[i]), v(ordered[j])))
                << ordered[i] << " !> " << ordered[j];
        }
    }
}

TEST(IsNewerVersion, FollowsThePrecedenceExamplesOfSemanticVersioning) {
    expect_strictly_ascending({"1.0.0", "2.0.0", "2.1.0", "2.1.1"});
    // A numeric identifier ranks below an alphanumeric one (alpha.1 before alpha.beta), numbers
    // compare by value (beta.2 before beta.11), a longer list outranks its own prefix, and the
    // release stands above its pre-releases.
    expect_strictly_ascending({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

TEST(IsNewerVersion, ComparesNumbersAsUnsigned64BitValuesNotAsText) {
    // As text, "10" would sort before "9"; as signed 64-bit numbers, the two largest values here
    // would turn negative.
    expect_strictly_ascending(
        {"9.0.0", "10.0.0", "18446744073709551614.0.0", "18446744073709551615.0.0"});
    // The two longest numbers do not fit in 64 bits and must still compare by value. Even they
    // rank below the letter "a".
    expect_strictly_ascending({"1.0.0-9", "1.0.0-10", "1.0.0-18446744073709551616",
                               "1.0.0-100000000000000000000", "1.0.0-a"});
}

TEST(IsNewerVersion, BuildMetadataDecidesWhenAllElseIsEqual) {
    // Numeric below alphanumeric; numbers by value, more leading zeros greater
    // at equal value; a prefix below the longer text; fewer identifiers lower.
    expect_strictly_ascending({"1.1.3", "1.1.3+1", "1.1.3+01", "1.1.3+001", "1.1.3+2", "1.1.3+10",
                               "1.1.3+10.a", "1.1.3+A", "1.1.3+a", "1.1.3+ab", "1.1.3+b"});
    // As text, the first would sort after the second, because 9 comes after 1. By value it is the
    // smaller one.
    expect_strictly_ascending({"1.1.3+99999999999999999999", "1.1.3+100000000000000000000"});
    // Pre-release outranks build metadata.
    expect_strictly_ascending({"1.1.3-rc.1+9", "1.1.3-rc.2+1", "1.1.3"});
}

TEST(IsNewerVersion, RunningVersionAgainstOffers) {
    const Version running = v("1.1.3");
    struct Case {
        std::string_view offered;
        bool newer;
    };
    // A build suffix alone makes an offer newer, while a pre-release of the running version is
    // older than it. 1.1.4-alpha and 2.0.0-0 are newer because the three numbers are compared
    // before any pre-release part.
    for (const Case& c : {Case{"1.1.3", false}, Case{"1.1.3-rc.1", false}, Case{"1.1.3+1", true},
                          Case{"1.1.2", false}, Case{"1.1.4-alpha", true}, Case{"1.2.0", true},
                          Case{"0.9.9", false}, Case{"2.0.0-0", true}}) {
        EXPECT_EQ(is_newer_version(v(c.offered), running), c.newer) << c.offered;
    }
}

} // namespace
} // namespace quorvan
