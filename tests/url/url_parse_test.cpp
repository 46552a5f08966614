// What the program relies on beyond the shared conformance data: the update
// endpoint template, inputs that are not valid UTF-8, the texts of failures,
// origins, and numbers far too long for any integer type.
#include "url/url.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quorvan::url {
namespace {

// A placeholder ends up with two spellings in one href: %7B%7Btarget%7D%7D in the path, {{target}}
// in the query and fragment. Code that fills in the template has to look for both.
TEST(UrlEndpointTemplate, BracesAreEncodedInThePathAndKeptInTheQuery) {
    const auto url = parse_url("https://updates.example/api/updates/desktop/{{target}}/{{arch}}/"
                               "{{current_version}}?t={{target}}#{{arch}}");
    // ASSERT, not EXPECT: reading through an expected that holds an error is undefined, so the
    // test must stop here.
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->path, "/api/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                         "%7B%7Bcurrent_version%7D%7D");
    EXPECT_EQ(url->query, "t={{target}}");
    EXPECT_EQ(url->fragment, "{{arch}}");
    EXPECT_EQ(url->href(),
              "https://updates.example/api/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
              "%7B%7Bcurrent_version%7D%7D?t={{target}}#{{arch}}");
    EXPECT_EQ(url->origin(), "https://updates.example");
}

// The parser neither decodes %2B nor encodes its % again, so a version 1.1.3+7 inserted as
// 1.1.3%2B7 keeps its plus sign.
TEST(UrlEndpointTemplate, ExpandedPathReadsBackUnchanged) {
    // After the placeholders are replaced in the href, the result is parsed again.
    const auto url =
        parse_url("https://updates.example/api/updates/desktop/windows/x86_64/1.1.3%2B7");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->path, "/api/updates/desktop/windows/x86_64/1.1.3%2B7");
    EXPECT_EQ(url->host, "updates.example");
    // No port is filled in for the scheme's default; absence means just that.
    EXPECT_EQ(url->port, std::nullopt);
}

struct HrefCase {
    // Becomes part of the test's name, so only letters, digits and underscores are allowed, and no
    // name may occur twice.
    const char* name;
    // Bytes beyond ASCII are hex escapes. Such an escape takes in every hex digit after it, so a
    // literal is split where one follows: "\x82" "b", not "\x82b".
    const char* input;
    const char* href;
};

class UrlHref : public testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, SerialisesAndReadsBack) {
    const auto url = parse_url(GetParam().input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), GetParam().href);
    // Serialising must lose nothing: a path that comes back as a host, for example, would show up
    // here as a different URL.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UrlHref,
    testing::Values(
        // Bytes that are not UTF-8 stand for U+FFFD, as a browser's decoder makes them.
        HrefCase{"NonUtf8BytesBecomeReplacementCharacters", "https://h/\xff?\xc3#\xed\xa0\x80",
                 "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        HrefCase{"TruncatedSequenceInOpaquePath", "sc:\xe2\x82", "sc:%EF%BF%BD"},
        HrefCase{"TruncatedSequenceInUserInfo", "sc://u\xf0\x9f\x98@h/", "sc://u%EF%BF%BD@h/"},
        // Leading zeros and hex digits far beyond 64 bits still make a valid address.
        HrefCase{"HexIpv4PartBeyond64Bits",
                 "http://0x000000000000000000000000000000000000000000007f.1/", "http://127.0.0.1/"},
        HrefCase{"OctalIpv4PartBeyond64Bits",
                 "http://000000000000000000000000000000000000000000000000000177.0.0.1/",
                 "http://127.0.0.1/"},
        HrefCase{"PortWithManyLeadingZeros", "https://h:000000000000000000000000000000000000443/",
                 "https://h/"},
        // An empty first segment without a host needs "/." to stay a path.
        HrefCase{"DotSlashKeepsEmptyFirstSegment", "web+demo:/.//not-a-host/",
                 "web+demo:/.//not-a-host/"},
        HrefCase{"DotDotLeavesEmptyFirstSegment", "web+demo:/a/..//not-a-host/",
                 "web+demo:/.//not-a-host/"},
        HrefCase{"DriveLetterSurvivesDotDots", "file:///C|/a/../../..", "file:///C:/"},
        HrefCase{"Ipv6CompressesLongestZeroRun", "http://[1:0:0:2:0:0:3:4]/",
                 "http://[1::2:0:0:3:4]/"},
        HrefCase{"Ipv6CompressesOnlyARunOfTwoOrMore", "http://[1:0:0:2:0:0:0:3]/",
                 "http://[1:0:0:2::3]/"},
        // Domains: no hyphen or length rules, symbols kept, the four full stops split labels,
        // and ß kept (non-transitional processing).
        HrefCase{"DomainWithoutHyphenRules", "https://ab--c.-x-.\xe4\xbe\x8b/",
                 "https://ab--c.-x-.xn--fsq/"},
        HrefCase{"DomainWithLongAsciiLabel",
                 "https://"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa."
                 "\xe4\xbe\x8b/",
                 "https://"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa."
                 "xn--fsq/"},
        HrefCase{"DomainsWithSymbols", "https://\xe2\x98\x83.\xf0\x9f\x8c\x88.com/",
                 "https://xn--n3h.xn--og8h.com/"},
        HrefCase{"PunycodeIsLowered", "https://XN--N3H.example/", "https://xn--n3h.example/"},
        HrefCase{"IdeographicAndFullwidthFullStops",
                 "https://a\xe3\x80\x82"
                 "b\xef\xbc\x8e"
                 "c\xef\xbd\xa1\xef\xbc\xa4/",
                 "https://a.b.c.d/"},
        HrefCase{"SharpSKept", "https://fa\xc3\x9f.example/", "https://xn--fa-hia.example/"},
        HrefCase{"PercentEncodedDomain", "https://%E2%98%83.example/", "https://xn--n3h.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    const char* input;
    const char* text_start; // the validation error the text must name
};

class UrlFailure : public testing::TestWithParam<FailureCase> {};

// Every input here must be refused, and for the stated reason, so that a rule which stops working
// is not hidden by another one rejecting the same input.
TEST_P(UrlFailure, NamesTheReason) {
    const auto url = parse_url(GetParam().input);
    // Stops the test if the input parsed, since error() may not be read from an expected that
    // holds a value.
    ASSERT_FALSE(url.has_value()) << url->href();
    // Only the start is compared, so the text may go on with details.
    EXPECT_TRUE(url.error().starts_with(GetParam().text_start)) << url.error();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UrlFailure,
    testing::Values(
        FailureCase{"Empty", "", "missing-scheme"},
        FailureCase{"PathOnly", "/api/updates", "missing-scheme"},
        FailureCase{"SchemeStartingWithDigit", "1http://h/", "missing-scheme"},
        FailureCase{"NoHost", "https://", "host-missing"},
        FailureCase{"UserInfoWithoutHost", "https://user@/", "host-missing"},
        FailureCase{"PortAbove65535", "https://h:65536/", "port-out-of-range"},
        FailureCase{"PortBeyond64Bits", "https://h:99999999999999999999999999/",
                    "port-out-of-range"},
        FailureCase{"PortWithLetter", "https://h:4x3/", "port-invalid"},
        FailureCase{"Ipv6Unclosed", "https://[::1/", "IPv6-unclosed"},
        FailureCase{"Ipv6TwoCompressions", "https://[1::2::3]/", "IPv6-multiple-compression"},
        FailureCase{"Ipv4InIpv6WithLeadingZero", "https://[::1.2.3.04]/",
                    "IPv4-in-IPv6-invalid-code-point"},
        FailureCase{"Ipv4FiveParts", "https://1.2.3.4.5/", "IPv4-too-many-parts"},
        FailureCase{"Ipv4NonNumericPart", "https://1.2.3.09/", "IPv4-non-numeric-part"},
        FailureCase{"Ipv4PartAbove255", "https://256.1.1.1/", "IPv4-out-of-range-part"},
        FailureCase{"Ipv4NumberBeyond64Bits", "https://99999999999999999999999999/",
                    "IPv4-out-of-range-part"},
        FailureCase{"PercentEncodedPercentInDomain", "https://a%25b/", "domain-invalid-code-point"},
        FailureCase{"BidiControlInDomain", "https://\xe2\x80\xae.example/", "domain-to-ASCII"},
        // A joiner out of context, a label mixing Arabic-Indic digit kinds, and
        // punycode that does not decode.
        FailureCase{"JoinerOutOfContext",
                    "https://a\xe2\x80\x8d"
                    "b.example/",
                    "domain-to-ASCII"},
        FailureCase{"MixedArabicIndicDigits", "https://\xd9\xa0\xdb\xb0.example/",
                    "domain-to-ASCII"},
        FailureCase{"PunycodeThatDoesNotDecode", "https://xn--a.example/", "domain-to-ASCII"},
        FailureCase{"PercentEncodedNulInDomain", "https://\xe2\x98\x83%00.example/",
                    "domain-invalid-code-point"},
        FailureCase{"LessThanInOpaqueHost", "sc://a<b/", "host-invalid-code-point"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlOrigin, TupleOnlyForNetworkSchemes) {
    const struct {
        const char* input;
        // The text "null" is how an origin without scheme, host and port is serialised; it is no
        // null pointer.
        const char* origin;
    } cases[] = {
        {"https://User:Pw@Updates.Example:8443/a?b#c", "https://updates.example:8443"},
        {"http://[::1]:80/", "http://[::1]"},
        {"wss://h:443/", "wss://h"},
        {"ftp://h:2121/", "ftp://h:2121"},
        {"blob:https://h:444/uuid", "https://h:444"},
        {"blob:file:///uuid", "null"},
        {"file:///C:/x", "null"},
        {"sc://h/", "null"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        // A failure here ends the whole test, so the cases after it are not tried; a wrong origin
        // below lets the loop go on.
        ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
        EXPECT_EQ(url->origin(), c.origin) << c.input;
    }
}

} // namespace
} // namespace quorvan::url
