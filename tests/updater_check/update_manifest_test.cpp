/*
 * Checks the way from a response body to the download for one platform. The body is first parsed
 * as JSON with a bound on nesting, then decoded into a manifest with typed fields, and last an
 * entry is selected by a list of platform keys. A manifest names its download either by a
 * top-level url and signature or by a `platforms` object, and the tests cover both forms and their
 * precedence. Refusals are compared by kind and by text, so the order in which the rules are
 * applied matters as well.
 */
#include "updater/update_manifest.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quorvan::updater {
namespace {

using url::parse_url;

// Runs parsing and decoding in a row. A body that is not JSON is recorded as a test failure and
// returned with kind `http`, which keeps it apart from the `answer_decoding` errors the tests
// expect from the second step.
std::expected<UpdateManifest, UpdateError> decode(std::string_view body) {
    auto document = parse_manifest_document(body);
    EXPECT_TRUE(document.has_value()) << body << ": " << document.error();
    if (!document)
        return std::unexpected(make_error(UpdateError::Kind::http, document.error()));
    return decode_update_manifest(*document);
}

// A complete platform entry for cases whose fault lies elsewhere, such as a repeated platform key.
constexpr std::string_view entry = R"({"url": "https://cdn.example/q.exe", "signature": "sig"})";

// Pastes the text in as raw JSON without quoting or checking it, so a caller can also pass a wrong
// type such as `[]`.
std::string with_platforms(std::string_view platforms, std::string_view version = "1.2.0") {
    return R"({"version": ")" + std::string(version) + R"(", "platforms": )" +
           std::string(platforms) + "}";
}

TEST(DecodeUpdateManifest, ReadsTheSinglePlatformForm) {
    // The null `platforms` counts as absent, so the top-level url and signature are the ones that
    // apply.
    auto manifest = decode(R"({"version": "v1.2.0-rc.1+7", "notes": "Novità",
        "pub_date": "2025-06-01T12:30:00+02:00", "platforms": null,
        "url": "HTTPS://CDN.example/a b.exe", "signature": "c2ln"})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    // The leading `v` is dropped, while the pre-release part and the build metadata are kept.
    EXPECT_EQ(to_string(manifest->version), "1.2.0-rc.1+7");
    EXPECT_EQ(manifest->notes, "Novità");
    ASSERT_TRUE(manifest->pub_date.has_value());
    // The offset written in the text is kept in minutes: +02:00 is 2 * 60 = 120.
    EXPECT_EQ(manifest->pub_date->offset, std::chrono::minutes(120));
    EXPECT_FALSE(manifest->platforms.has_value());
    ASSERT_TRUE(manifest->url.has_value());
    // The url is stored normalised: scheme and host in lowercase, the space in the path as `%20`.
    EXPECT_EQ(manifest->url->href(), "https://cdn.example/a%20b.exe");
    EXPECT_EQ(manifest->signature, "c2ln");
}

TEST(DecodeUpdateManifest, NullCountsAsAbsentAndNameStandsForVersion) {
    // More than one leading `v` is dropped, so `vv2.0.0` gives 2.0.0. Unknown keys such as `extra`
    // are passed over, whatever they contain.
    auto manifest = decode(R"({"name": "vv2.0.0", "notes": null, "pub_date": null,
        "url": "https://cdn.example/q.exe", "signature": "s", "extra": [1, {"x": null}]})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    EXPECT_EQ(to_string(manifest->version), "2.0.0");
    EXPECT_FALSE(manifest->notes.has_value());
    EXPECT_FALSE(manifest->pub_date.has_value());
}

TEST(DecodeUpdateManifest, ReadsTheMultiPlatformForm) {
    auto manifest = decode(with_platforms(
        R"({"windows-x86_64": {"url": "https://cdn.example/w.exe", "signature": "w", "x": 1},
            "linux-x86_64": {"url": "https://cdn.example/l.deb", "signature": "l"}})"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text;
    // Without this check the lines below would read an empty optional.
    ASSERT_TRUE(manifest->platforms.has_value());
    ASSERT_EQ(manifest->platforms->size(), 2u);
    // `at` throws for a key that is not there and adds nothing, so a missing platform cannot pass
    // as an empty entry.
    EXPECT_EQ(manifest->platforms->at("windows-x86_64").url.href(), "https://cdn.example/w.exe");
    EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "l");
}

TEST(DecodeUpdateManifest, RepeatedKeysOfOthersAreIgnored) {
    // Only the manifest's own keys, the platform keys and those of platform entries count.
    EXPECT_TRUE(decode(R"({"version": "1.2.0", "extra": 1, "extra": 2,
        "deep": {"version": 1, "version": 2}, "list": [{"url": 1, "url": 2}],
        "url": "https://cdn.example/q.exe", "signature": "s"})")
                    .has_value());
}

TEST(DecodeUpdateManifest, RejectsInvalidDocumentsWithTheirTexts) {
    // Taken from the version parser itself, so the expected text follows its wording. The cases
    // for `v`, `V1.2.0` and the bad urls do the same.
    const std::string bad_version = parse_version("1.2").error();
    struct Case {
        std::string body;
        std::string error;
    };
    // Some cases differ by a small rule. A null `version` is a type error, though null `notes`
    // count as absent. `name` and `version` fill the same field, so giving both is a duplicate,
    // and a key that came first as null still counts as given. A bare `v` leaves an empty version
    // once the prefix is dropped, and a capital `V` is not dropped at all.
    const Case cases[] = {
        {R"({"url": "https://a.example/", "signature": "s"})", "missing field `version`"},
        {R"({"version": null, "url": "https://a.example/", "signature": "s"})",
         "invalid type: null for `version`, expected a string"},
        {R"({"version": "1.2.0", "version": "1.3.0", "url": "https://a.example/", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"name": "1.2.0", "version": "1.2.0", "url": "https://a.example/", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"version": "1.2.0", "url": "https://a.example/", "url": "https://b.example/", "signature": "s"})",
         "duplicate field `url`"},
        {R"({"version": "1.2.0", "notes": null, "notes": "x", "url": "https://a.example/", "signature": "s"})",
         "duplicate field `notes`"},
        {with_platforms(
             R"({"windows-x86_64": {"url": "https://a.example/", "signature": "s", "signature": "t"}})"),
         "duplicate field `signature`"},
        {with_platforms(std::string(R"({"windows-x86_64": )") + std::string(entry) +
                        R"(, "linux-x86_64": )" + std::string(entry) + R"(, "windows-x86_64": )" +
                        std::string(entry) + "}"),
         "duplicate field `windows-x86_64`"},
        {R"({"version": "1.2", "url": "https://a.example/", "signature": "s"})", bad_version},
        {R"({"version": "v", "url": "https://a.example/", "signature": "s"})",
         parse_version("").error()},
        {R"({"version": "V1.2.0", "url": "https://a.example/", "signature": "s"})",
         parse_version("V1.2.0").error()},
        {R"({"version": 1, "url": "https://a.example/", "signature": "s"})",
         "invalid type: integer for `version`, expected a string"},
        {R"({"version": "1.2.0", "notes": 5, "url": "https://a.example/", "signature": "s"})",
         "invalid type: integer for `notes`, expected a string"},
        {R"({"version": "1.2.0", "pub_date": "2025-13-40T00:00:00Z", "url": "https://a.example/", "signature": "s"})",
         "invalid value for `pub_date`: month out of range (1-12)"},
        {R"({"version": "1.2.0"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.2.0", "platforms": null, "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version": "1.2.0", "url": "https://a.example/"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.2.0", "url": "https://a.example/", "signature": null})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.2.0", "url": "/relative", "signature": "s"})",
         "invalid value for `url`: " + parse_url("/relative").error()},
        {with_platforms(R"([])"), "invalid type: array for `platforms`, expected an object"},
        {with_platforms(R"({"windows-x86_64": "https://a.example/"})"),
         "invalid type: string in platform `windows-x86_64`, expected a platform entry object"},
        // Another platform's broken entry spoils the answer for everyone.
        {with_platforms(std::string(R"({"windows-x86_64": )") + std::string(entry) +
                        R"(, "linux-x86_64": {"url": "https://a.example/l"}})"),
         "missing field `signature` in platform `linux-x86_64`"},
        {with_platforms(R"({"windows-x86_64": {"signature": "s"}})"),
         "missing field `url` in platform `windows-x86_64`"},
        {with_platforms(R"({"windows-x86_64": {"url": "nope", "signature": "s"}})"),
         "invalid value for `url` in platform `windows-x86_64`: " + parse_url("nope").error()},
        // The top-level url must parse even where the platforms make it unused.
        {R"({"version": "1.2.0", "url": "::", "platforms": {}})",
         "invalid value for `url`: " + parse_url("::").error()},
        {"[]", "invalid type: array, expected an update manifest object"},
        {"\"1.2.0\"", "invalid type: string, expected an update manifest object"},
        // The first rule that fails decides: types, then version, then date,
        // then the single-platform fields.
        {R"({"version": "1.2", "notes": 5})",
         "invalid type: integer for `notes`, expected a string"},
        {R"({"version": "1.2", "pub_date": "x"})", bad_version},
        {R"({"version": "1.2.0", "pub_date": "2025-01-01"})",
         "invalid value for `pub_date`: expected 'T' between the date and the time"},
    };
    // `decode` already fails the test for a body that is not JSON, so every case here has to be
    // well formed and be refused by the decoder.
    for (const Case& c : cases) {
        auto manifest = decode(c.body);
        ASSERT_FALSE(manifest.has_value()) << c.body;
        EXPECT_EQ(manifest.error().kind, UpdateError::Kind::answer_decoding) << c.body;
        EXPECT_EQ(manifest.error().text, c.error) << c.body;
    }
}

TEST(ParseManifestDocument, RefusesWhatIsNotOneJsonValue) {
    // The bodies are empty, a web page, cut off inside a string, two values in a row, an object
    // with a trailing comma, and a byte that cannot occur in UTF-8.
    for (std::string_view body : {"", "<!doctype html><title>Oops</title>", R"({"version": "1.2)",
                                  "{} {}", R"({"a": 1,})", "\xff"}) {
        auto document = parse_manifest_document(body);
        ASSERT_FALSE(document.has_value()) << body;
        // Looks for the common part of the message only, as the rest depends on the position and
        // the kind of fault.
        EXPECT_NE(document.error().find("parse error"), std::string::npos) << document.error();
    }
}

TEST(ParseManifestDocument, BoundsTheNesting) {
    // Makes that many arrays inside each other: a depth of 3 gives `[[[]]]`.
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The limit itself is still accepted and one level more is refused. The message below spells
    // the limit out as 128, so it has to change together with the constant.
    EXPECT_TRUE(parse_manifest_document(nested(max_manifest_nesting)).has_value());
    auto too_deep = parse_manifest_document(nested(max_manifest_nesting + 1));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "JSON nested deeper than 128 levels");
    // A parser that called itself for each level could run out of stack on a million open
    // brackets. This input has to come back as an ordinary error.
    EXPECT_FALSE(parse_manifest_document(std::string(1'000'000, '[')).has_value());
}

TEST(SelectPlatformEntry, TakesTheFirstKeyPresentInOrder) {
    // The order is the order of preference, from the specific key to the plain one, as
    // `platform_keys` returns it for an nsis package.
    const std::vector<std::string> keys{"windows-x86_64-nsis", "windows-x86_64"};
    // Decodes the platforms and selects with the keys above. The texts passed in must decode,
    // since the manifest is used straight after the check.
    auto pick = [&](std::string_view platforms) {
        auto manifest = decode(with_platforms(platforms));
        EXPECT_TRUE(manifest.has_value()) << manifest.error().text;
        return select_platform_entry(*manifest, keys);
    };
    // The plain entry is written first in the JSON on purpose: the nsis entry must win through the
    // order of the keys, not its place in the document.
    auto both = pick(R"({"windows-x86_64": {"url": "https://a.example/plain", "signature": "p"},
                         "windows-x86_64-nsis": {"url": "https://a.example/nsis", "signature": "n"}})");
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->url.href(), "https://a.example/nsis");
    EXPECT_EQ(both->signature, "n");

    // With no nsis entry the first key finds nothing, and the second one, `windows-x86_64`,
    // decides.
    auto fallback =
        pick(R"({"windows-x86_64": {"url": "https://a.example/plain", "signature": "p"}})");
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->url.href(), "https://a.example/plain");

    // Keys match exactly, with case.
    for (std::string_view platforms :
         {R"({"windows-x86_64-msi": {"url": "https://a.example/m", "signature": "m"}})",
          R"({"Windows-x86_64": {"url": "https://a.example/m", "signature": "m"}})", "{}"}) {
        // An msi entry does not serve an nsis package. An empty `platforms` object is present all
        // the same, so it leads to a missing entry and not to an absent url.
        auto missing = pick(platforms);
        ASSERT_FALSE(missing.has_value()) << platforms;
        EXPECT_EQ(missing.error().kind, UpdateError::Kind::no_platform_entry);
        // The message lists the keys that were tried, in order and quoted.
        EXPECT_EQ(missing.error().text,
                  "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
                  "were found in the response `platforms` object");
    }
}

TEST(SelectPlatformEntry, SinglePlatformFormAnswersForEveryPlatform) {
    auto manifest =
        decode(R"({"version": "1.2.0", "url": "https://a.example/any", "signature": "a"})");
    ASSERT_TRUE(manifest.has_value());
    // No `platforms` object was given, so the key plays no part and the top-level pair is
    // returned.
    auto chosen = select_platform_entry(*manifest, {"windows-x86_64"});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->url.href(), "https://a.example/any");
    EXPECT_EQ(chosen->signature, "a");
}

TEST(SelectPlatformEntry, PlatformsWinOverTheTopLevelPair) {
    auto manifest = decode(R"({"version": "1.2.0", "url": "https://a.example/top", "signature": "t",
        "platforms": {"windows-x86_64": {"url": "https://a.example/win", "signature": "w"}}})");
    ASSERT_TRUE(manifest.has_value());
    // The nsis key is not in the manifest, so the plain key has to be tried before the top-level
    // pair could come into question.
    auto chosen = select_platform_entry(*manifest, {"windows-x86_64-nsis", "windows-x86_64"});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->url.href(), "https://a.example/win");
    EXPECT_EQ(chosen->signature, "w");
}

} // namespace
} // namespace quorvan::updater
