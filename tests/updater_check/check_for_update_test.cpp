/*
 * These tests run the update check against a scripted HTTPS server on loopback and pin down which
 * endpoints are asked, what offer comes back and which error survives. A test first gives the
 * server a route table, then builds a checker from the fake app's configuration and passes it to a
 * helper that runs the check and unwraps an offer or an error. The server's record of requests
 * shows what was really asked, and it keeps growing over several checks in one test. Configuration
 * must be changed before the checker is built, while fields of the finished checker can still be
 * altered before it runs. A derived fixture adds certificates that must fail verification.
 */
#include "fake_app.hpp"
#include "support/host_command.hpp"
#include "support/https_server.hpp"
#include "support/test_environment.hpp"
#include "updater/update_checker.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace quorvan::updater {
namespace {

using url::Url;

using nlohmann::json;

// The placeholders in double braces are filled in by the check from the checker's own target,
// architecture and running version.
constexpr std::string_view endpoint_path =
    "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}";
// This is endpoint_path with windows, x86_64 and 1.1.3 filled in, so it depends on the platform
// and version the fake app reports.
constexpr std::string_view request_path = "/api/updates/desktop/windows/x86_64/1.1.3";

// How each HTTP client words a refused connection and a refused certificate.
#ifdef _WIN32
constexpr std::string_view refused_connection = "could not connect to the server";
// The looser wording counts only under Wine, so on Windows itself a general handshake failure does
// not pass for a refused certificate.
bool tells_of_a_refused_certificate(const std::string& text) {
    // Windows names the certificate's fault; Wine fails the handshake alone.
    return text.find("certificate is refused") != std::string::npos ||
           (test::under_wine() && text.find("the secure connection failed") != std::string::npos);
}
#else
// Tests look for this inside the error text, so the client may add details around it.
constexpr std::string_view refused_connection = "Couldn't connect to server";
// This shows that the failure came from the TLS layer, but not which fault the certificate had.
bool tells_of_a_refused_certificate(const std::string& text) {
    return text.find("SSL") != std::string::npos;
}
#endif

// Builds a complete manifest in the flat form, with `url` and `signature` at the top level and no
// `platforms`. Only the version varies: the url names 1.2.0 whatever is passed, so tests tell
// manifests apart by `version`. Tests that need a faulty manifest erase or overwrite one field of
// the result.
json manifest(std::string_view version) {
    return json{{"version", version},
                {"notes", "Correzioni"},
                {"pub_date", "2025-06-01T12:30:00+02:00"},
                {"url", "https://cdn.example/Quorvan_1.2.0_x64-setup.exe"},
                {"signature", "c2lnbmF0dXJl"}};
}

// The manifest is dumped to text first, because a route's body is a string: the result has the
// form {"body": "{...}"}. With no "status" given, the tests rely on the server answering with
// success.
json answer(const json& body) {
    return json{{"body", body.dump()}};
}

// GoogleTest creates a new fixture object for each test, so routes, recorded requests and
// configuration changes do not carry over. Environment variables belong to the process and do, so
// a test that sets one must also remove it.
class CheckForUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The check uses the environment's proxies; loopback tests must not.
        test::clear_proxy_environment();
    }

    // The table maps a request path to its answer, and "*" stands for any path. The nested braces
    // at the call sites become a JSON object only because each inner list is a pair that starts
    // with a string; otherwise nlohmann would build an array.
    void routes(const json& table) { server.set_routes(table.dump()); }

    // Replaces the endpoints in the app's configuration and builds the checker from it. Changes to
    // the package kind, the parsed version or the statement requirement therefore have to be made
    // before this call.
    UpdateChecker checker_for(std::vector<std::string> endpoints) {
        app.mutable_config().updater.endpoints = std::move(endpoints);
        auto checker = build_update_checker(app);
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a result that holds a checker.
        EXPECT_TRUE(checker.has_value()) << checker.error().text;
        // ASSERT macros cannot be used in a function that returns a value, so after a failed build
        // the test goes on with a default checker and is already marked as failed.
        return checker.value_or(UpdateChecker{});
    }

    // Gives an address on a closed port, so the check fails while connecting and no request is
    // recorded by the server.
    std::string unreachable(std::string_view path = "/") const {
        return "https://127.0.0.1:" + std::to_string(test::closed_port()) + std::string(path);
    }

    // Runs the check and expects an error.
    UpdateError failure(const UpdateChecker& checker) {
        auto result = check_for_update(checker);
        EXPECT_FALSE(result.has_value());
        // If the check succeeds against expectation, a placeholder error lets the caller go on
        // without reading an error that is not there. The test has already failed by then, even if
        // the caller expects the kind no_release.
        return result ? make_error(UpdateError::Kind::no_release, "(no error)") : result.error();
    }

    // Runs the check and expects an offer.
    AvailableUpdate offer(const UpdateChecker& checker) {
        // The result has two layers: the outer one holds an error or an outcome, and the inner
        // optional is empty when the check worked but nothing is offered.
        auto result = check_for_update(checker);
        EXPECT_TRUE(result.has_value()) << result.error().text;
        EXPECT_TRUE(result && result->has_value()) << "nothing offered";
        // Both layers are tested again because the expectations above do not stop the function.
        // The offer is moved out of the local result, or an empty one is returned.
        return result && *result ? std::move(**result) : AvailableUpdate{};
    }

    test::ScriptedServer server{QUORVAN_TEST_CA_DIR};
    test::FakeApp app;
};

TEST_F(CheckForUpdate, AsksTheExpandedPathAcceptingJson) {
    // Status 204 means that there is no update, so the result below must be a success with an
    // empty optional, not an error.
    routes({{request_path, {{"status", 204}}}});
    auto result = check_for_update(checker_for({server.url(endpoint_path)}));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_FALSE(result->has_value());

    auto asked = server.requests();
    // This has to be an ASSERT, since asked[0] would be out of range if nothing had been recorded.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].target, request_path);
    EXPECT_EQ(asked[0].header("Accept"), "application/json");
    EXPECT_EQ(asked[0].header("User-Agent"), "quorvan-updater/1.1.3");
}

// The given name is spelled "ACCEPT", so the check must compare header names without regard to
// case before it adds its own default.
TEST_F(CheckForUpdate, KeepsAnAcceptHeaderThatIsGiven) {
    routes({{"/a", {{"status", 204}}}});
    UpdateChecker checker = checker_for({server.url("/a")});
    checker.request_headers = {{"ACCEPT", "application/vnd.quorvan+json"}, {"X-Channel", "beta"}};
    ASSERT_TRUE(check_for_update(checker).has_value());

    auto asked = server.requests();
    ASSERT_EQ(asked.size(), 1u);
    // header() yields a single value, so only a count over all headers reveals a default Accept
    // sent next to the given one.
    int accepts = 0;
    for (const auto& [name, value] : asked[0].headers)
        accepts += (name == "Accept" || name == "ACCEPT" || name == "accept");
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(asked[0].header("Accept"), "application/vnd.quorvan+json");
    EXPECT_EQ(asked[0].header("X-Channel"), "beta");
}

TEST_F(CheckForUpdate, NoContentEndsAtOnceAndForgetsEarlierErrors) {
    // "/b" would offer 9.0.0, so an empty result shows that the 204 from "/a" ended the check. The
    // connection error recorded for the first endpoint must be dropped as well.
    routes({{"/a", {{"status", 204}}}, {"/b", answer(manifest("9.0.0"))}});
    auto result =
        check_for_update(checker_for({unreachable(), server.url("/a"), server.url("/b")}));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/a"});
}

TEST_F(CheckForUpdate, StatusOutside2xxRecordsNothing) {
    // The body "{}" is valid JSON without a version. If the check decoded it despite the 404, the
    // error would be about a missing field instead of the general no_release text.
    routes({{"/missing", {{"status", 404}, {"body", "{}"}}}});
    UpdateError alone = failure(checker_for({server.url("/missing")}));
    EXPECT_EQ(alone.kind, UpdateError::Kind::no_release);
    EXPECT_EQ(alone.text, "Could not fetch a valid release JSON from the remote");

    // An error recorded before a 404 stays the answer.
    UpdateError kept = failure(checker_for({unreachable(), server.url("/missing")}));
    EXPECT_EQ(kept.kind, UpdateError::Kind::http);
    EXPECT_NE(kept.text.find(refused_connection), std::string::npos) << kept.text;
}

TEST_F(CheckForUpdate, UnreachableFirstEndpointIsForgottenWhenTheSecondAnswers) {
    routes({{"/b", answer(manifest("1.2.0"))}});
    // The connection error stays recorded only until "/b" delivers a usable manifest; then the
    // offer is returned instead.
    AvailableUpdate update = offer(checker_for({unreachable(), server.url("/b")}));
    EXPECT_EQ(update.version, "1.2.0");
}

TEST_F(CheckForUpdate, DecodingErrorIsRecordedAndTheNextEndpointAsked) {
    json no_version = manifest("1.2.0");
    no_version.erase("version");
    routes(
        {{"/a", answer(no_version)}, {"/b", {{"status", 500}}}, {"/c", answer(manifest("1.2.0"))}});

    // "/a" records a decoding error and the 500 from "/b" records nothing, so the error from "/a"
    // is still the answer after both were asked.
    UpdateError error = failure(checker_for({server.url("/a"), server.url("/b")}));
    EXPECT_EQ(error.kind, UpdateError::Kind::answer_decoding);
    EXPECT_EQ(error.text, "missing field `version`");
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/a", "/b"}));

    // A later manifest clears it.
    EXPECT_EQ(offer(checker_for({server.url("/a"), server.url("/c")})).version, "1.2.0");

    // The last failure recorded is the answer: transport and decoding errors
    // replace each other.
    EXPECT_EQ(failure(checker_for({server.url("/a"), unreachable()})).kind,
              UpdateError::Kind::http);
    // With the order reversed, the connection error comes first and the decoding error replaces
    // it.
    EXPECT_EQ(failure(checker_for({unreachable(), server.url("/a")})).kind,
              UpdateError::Kind::answer_decoding);
}

// Two kinds of bad answer are kept apart: JSON that breaks a manifest rule lets the check go on to
// the next endpoint, while a body that is cut short, too long or no JSON at all stops it. The
// latter counts as an http error, not as answer_decoding.
TEST_F(CheckForUpdate, BodyThatCannotBeReadAsJsonEndsTheCheckAtOnce) {
    const std::string valid = manifest("1.2.0").dump();
    // Leading spaces are legal in JSON, so the two large bodies would parse if read in full. They
    // are refused for size alone: 1024 * 1024 + 1 = 1,048,577 spaces already pass the limit before
    // the manifest begins.
    const json cases[] = {
        {{"body", "<!doctype html><html><body>Manutenzione</body></html>"},
         {"headers", {{"Content-Type", "application/json"}}}},
        {{"body", valid.substr(0, valid.size() / 2)}},
        // The connection closes before the announced length.
        {{"body", valid}, {"truncate_at", 20}},
        {{"body", valid}, {"truncate_at", 0}},
        {{"body", valid}, {"chunked", true}, {"truncate_at", 20}},
        // More than the check reads (1 MiB), announced or not.
        {{"body", std::string(1024 * 1024 + 1, ' ') + valid}},
        {{"body", std::string(1024 * 1024 + 1, ' ') + valid},
         {"chunked", true},
         {"chunk_size", 65536}},
    };
    for (const json& first : cases) {
        routes({{"/a", first}, {"/b", answer(manifest("1.2.0"))}});
        UpdateError error = failure(checker_for({server.url("/a"), server.url("/b")}));
        // The route is cut to 200 characters so that a failure does not print a body of over a
        // megabyte.
        EXPECT_EQ(error.kind, UpdateError::Kind::http) << first.dump().substr(0, 200);
        EXPECT_FALSE(error.text.empty());
    }
    // Only the paths matter here, not how many requests the cases made.
    for (const std::string& target : server.targets())
        EXPECT_EQ(target, "/a") << "the second endpoint must not be asked";
}

TEST_F(CheckForUpdate, ContentTypeIsNotExamined) {
    routes({{"/a",
             {{"body", manifest("1.2.0").dump()}, {"headers", {{"Content-Type", "text/html"}}}}}});
    // The offer is accepted although the server labels it text/html, because only the body
    // decides.
    EXPECT_EQ(offer(checker_for({server.url("/a")})).version, "1.2.0");
}

TEST_F(CheckForUpdate, OfferedVersionAgainstTheRunningOne) {
    struct Case {
        std::string_view version;
        std::optional<std::string_view> offered; // nullopt: nothing offered
    };
    // The running version is 1.1.3. Leading "v"s are dropped, so "vv1.2.0" is offered as "1.2.0".
    // 1.1.3-rc.1 ranks below 1.1.3 and is not offered, while 2.0.0-beta.1 is newer even as a
    // pre-release. Build metadata counts too: 1.1.3+1 is offered over 1.1.3, although Semantic
    // Versioning ignores that part for precedence.
    for (const Case& c :
         {Case{"v1.2.0", "1.2.0"}, Case{"vv1.2.0", "1.2.0"}, Case{"1.1.3", std::nullopt},
          Case{"1.1.3-rc.1", std::nullopt}, Case{"1.1.3+1", "1.1.3+1"}, Case{"1.0.0", std::nullopt},
          Case{"2.0.0-beta.1", "2.0.0-beta.1"}}) {
        routes({{"/a", answer(manifest(c.version))}});
        auto result = check_for_update(checker_for({server.url("/a")}));
        ASSERT_TRUE(result.has_value()) << c.version << ": " << result.error().text;
        // Stops the test on a mismatch, because the inner optional is dereferenced below whenever
        // an offer is expected.
        ASSERT_EQ(result->has_value(), c.offered.has_value()) << c.version;
        if (c.offered) {
            EXPECT_EQ((*result)->version, *c.offered);
        }
    }

    // "1.2" lacks the third number, so it is a decoding error, and the parser's own message must
    // come through unchanged.
    routes({{"/a", answer(manifest("1.2"))}});
    UpdateError error = failure(checker_for({server.url("/a")}));
    EXPECT_EQ(error.kind, UpdateError::Kind::answer_decoding);
    EXPECT_EQ(error.text, parse_version("1.2").error());
}

TEST_F(CheckForUpdate, AvailableUpdateCarriesTheOfferAndTheSettings) {
    json body = manifest("v1.2.0+5");
    // A field the check does not know must neither cause an error nor be lost from raw_json.
    body["extra"] = {{"kept", true}};
    routes({{"/a", answer(body)}});
    UpdateChecker checker = checker_for({server.url("/a")});
    // Headers and timeout are set on the finished checker, so finding them in the offer shows that
    // they are taken from the checker that ran.
    checker.request_headers = {{"X-Channel", "beta"}};
    checker.timeout = std::chrono::milliseconds(20'000);

    AvailableUpdate update = offer(checker);
    EXPECT_EQ(update.current_version, "1.1.3");
    EXPECT_EQ(update.version, "1.2.0+5");
    ASSERT_TRUE(update.date.has_value());
    EXPECT_EQ(update.date->text, "2025-06-01T12:30:00+02:00");
    EXPECT_EQ(update.body, "Correzioni");
    EXPECT_EQ(update.download_url, "https://cdn.example/Quorvan_1.2.0_x64-setup.exe");
    EXPECT_EQ(update.signature, "c2lnbmF0dXJl");
    // This compares parsed values, so key order does not matter. The raw copy keeps "v1.2.0+5" as
    // sent, while update.version has lost the "v".
    EXPECT_EQ(update.raw_json, body);
    EXPECT_EQ(update.request_headers, checker.request_headers);
    EXPECT_EQ(update.timeout, checker.timeout);
    EXPECT_FALSE(update.proxy.has_value());
    EXPECT_FALSE(update.no_proxy);
    EXPECT_EQ(update.public_key, app.config().updater.public_key);
    EXPECT_EQ(update.install_mode, WindowsInstallMode::passive);
    EXPECT_TRUE(update.installer_args.empty());
    EXPECT_EQ(update.launch_args, app.args);
    EXPECT_EQ(update.app_name, "Quorvan");
    ASSERT_TRUE(update.before_exit);
    // Calling the hook must reach the app's own cleanup. The count of 1 also shows that the check
    // did not run it beforehand.
    update.before_exit();
    EXPECT_EQ(app.cleanups, 1);
    EXPECT_FALSE(update.required_statement.has_value()) << "the default build requires one";
}

// A build that requires a release statement expects the offer's own: its
// version as compared (a "v" and all), the platform asked for and the kind of
// the program, also when the entry chosen is the plain fallback.
TEST_F(CheckForUpdate, ARequiredStatementIsTheOffersOwn) {
    app.mutable_config().updater.require_statement = true;
    for (const PackageKind kind : {PackageKind::nsis, PackageKind::msi}) {
        app.mutable_config().package_kind = kind;
        // For an nsis program the "-msi" key does not match, so the plain entry is chosen, and the
        // other way round. When the key is the plain one, both pairs below are equal and merge
        // into a single entry.
        for (const char* key : {"windows-x86_64", "windows-x86_64-nsis", "windows-x86_64-msi"}) {
            json body = {
                {"version", "v1.2.0+5"},
                {"platforms",
                 {{key, {{"url", "https://cdn.example/w.exe"}, {"signature", "w"}}},
                  {"windows-x86_64", {{"url", "https://cdn.example/w.exe"}, {"signature", "w"}}}}}};
            routes({{"/a", answer(body)}});
            AvailableUpdate update = offer(checker_for({server.url("/a")}));
            ASSERT_TRUE(update.required_statement.has_value()) << key;
            const ExpectedRelease& expected = *update.required_statement;
            EXPECT_EQ(expected.app, "com.quorvan.app");
            EXPECT_EQ(expected.target, "windows");
            EXPECT_EQ(expected.arch, "x86_64");
            // The kind follows the running program, not the key of the entry that was found.
            EXPECT_EQ(expected.kind, to_text(kind)) << key;
            EXPECT_EQ(expected.version, "1.2.0+5");
        }
    }
}

TEST_F(CheckForUpdate, ChoosesThisPlatformsEntry) {
    const json entry_w = {{"url", "https://cdn.example/w.exe"}, {"signature", "w"}};
    const json entry_msi = {{"url", "https://cdn.example/w.msi"}, {"signature", "m"}};
    // The list shows the lookup order for an nsis program: the key with the package kind first,
    // then the plain one.
    const std::string none_found =
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
        "found in the response `platforms` object";

    json only_plain = {{"version", "1.2.0"}, {"platforms", {{"windows-x86_64", entry_w}}}};
    routes({{"/a", answer(only_plain)}});
    EXPECT_EQ(offer(checker_for({server.url("/a")})).download_url, "https://cdn.example/w.exe");

    // No entry for us: an error even when the offer is not newer.
    for (std::string_view version : {"1.2.0", "1.0.0"}) {
        // An msi entry is no use to an nsis program. 1.0.0 is older than the running 1.1.3 and
        // still gives this error, so the version comparison must not end the check before the
        // entry is looked up.
        json only_msi = {{"version", version}, {"platforms", {{"windows-x86_64-msi", entry_msi}}}};
        routes({{"/a", answer(only_msi)}});
        UpdateError error = failure(checker_for({server.url("/a")}));
        EXPECT_EQ(error.kind, UpdateError::Kind::no_platform_entry);
        EXPECT_EQ(error.text, none_found);
    }

    // When a manifest has both forms, the entry under `platforms` wins over the top-level `url`
    // and `signature`.
    json both_forms = {{"version", "1.2.0"},
                       {"url", "https://cdn.example/top.exe"},
                       {"signature", "top"},
                       {"platforms", {{"windows-x86_64", entry_w}}}};
    routes({{"/a", answer(both_forms)}});
    AvailableUpdate update = offer(checker_for({server.url("/a")}));
    EXPECT_EQ(update.download_url, "https://cdn.example/w.exe");
    EXPECT_EQ(update.signature, "w");

    // Every platform entry is validated, so the missing signature for another system rejects the
    // manifest even though the entry for this one is complete.
    json foreign_broken = {{"version", "1.2.0"},
                           {"platforms",
                            {{"windows-x86_64-nsis", entry_w},
                             {"darwin-aarch64", {{"url", "https://cdn.example/m"}}}}}};
    routes({{"/a", answer(foreign_broken)}});
    UpdateError error = failure(checker_for({server.url("/a")}));
    EXPECT_EQ(error.kind, UpdateError::Kind::answer_decoding);
    EXPECT_EQ(error.text, "missing field `signature` in platform `darwin-aarch64`");
}

TEST_F(CheckForUpdate, ManifestRuleTexts) {
    json no_url = {{"version", "1.2.0"}};
    json bad_date = manifest("1.2.0");
    // Month 13 and day 40 are both out of range; the month is the one reported.
    bad_date["pub_date"] = "2025-13-40T00:00:00Z";
    // `name` is taken as another spelling of `version`, so giving both counts as a duplicate. The
    // text is written out by hand to keep this order, since dump() would sort `name` before
    // `version`.
    const std::string dup =
        R"({"version": "1.2.0", "name": "1.3.0", "url": "https://cdn.example/q", "signature": "s"})";
    struct Case {
        json route;
        std::string text;
    };
    for (const Case& c :
         {Case{answer(no_url), "the `url` field was not set on the updater response"},
          Case{answer(bad_date), "invalid value for `pub_date`: month out of range (1-12)"},
          Case{{{"body", dup}}, "duplicate field `version`"}}) {
        routes({{"/a", c.route}});
        UpdateError error = failure(checker_for({server.url("/a")}));
        EXPECT_EQ(error.kind, UpdateError::Kind::answer_decoding);
        EXPECT_EQ(error.text, c.text);
    }
}

TEST_F(CheckForUpdate, RunningBuildMetadataIsPercentEncoded) {
    // A "+" in the version has to reach the server as %2B in the path, whereas the user agent
    // carries it unencoded.
    app.mutable_config().parsed_version = parse_version("1.1.3+7").value();
    // Any path gets the 204, so the recorded target alone decides whether the encoding is right.
    routes({{"*", {{"status", 204}}}});
    ASSERT_TRUE(check_for_update(checker_for({server.url(endpoint_path)})).has_value());
    EXPECT_EQ(server.targets(),
              std::vector<std::string>{"/api/updates/desktop/windows/x86_64/1.1.3%2B7"});
    // The user agent names the running version too.
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "quorvan-updater/1.1.3+7");
}

TEST_F(CheckForUpdate, UnknownPackageKindAsksForUnknownAndLooksUpThePlainKeyOnly) {
    app.mutable_config().package_kind = PackageKind::unknown;
    // Neither entry may be used: an unknown kind adds no key of its own, not even
    // "windows-x86_64-unknown", and the nsis entry must not be picked as a substitute.
    json body = {
        {"version", "1.2.0"},
        {"platforms",
         {{"windows-x86_64-unknown", {{"url", "https://cdn.example/u"}, {"signature", "u"}}},
          {"windows-x86_64-nsis", {{"url", "https://cdn.example/n"}, {"signature", "n"}}}}}};
    routes({{"/kind/unknown", answer(body)}});
    UpdateError error = failure(checker_for({server.url("/kind/{{bundle_type}}")}));
    EXPECT_EQ(error.text, "None of the fallback platforms `[\"windows-x86_64\"]` were found in the "
                          "response `platforms` object");
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/kind/unknown"});
}

TEST_F(CheckForUpdate, AnExpansionThatIsNoUrlEndsTheCheck) {
    routes({{"*", answer(manifest("1.2.0"))}});
    UpdateChecker checker = checker_for({server.url("/a")});
    Url bad;
    bad.scheme = "https";
    // The placeholder in the host expands to "x 86.example" with the arch_name set below, and a
    // space is not allowed in a host name.
    bad.host = "{{arch}}.example";
    bad.path = "/";
    // The faulty endpoint goes in first and directly into the checker. If the check merely skipped
    // it, "/a" would answer with an offer.
    checker.endpoints.insert(checker.endpoints.begin(), bad);
    checker.arch_name = "x 86";
    UpdateError error = failure(checker);
    EXPECT_EQ(error.kind, UpdateError::Kind::address);
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(CheckForUpdate, FollowsAtMostTenRedirectsAndOnlyToHttps) {
    routes({{"/final", answer(manifest("1.2.0"))}});
    // Ten redirects before "/final" are the most that still lead to an offer; the eleventh below
    // is an error.
    EXPECT_EQ(offer(checker_for({server.url("/__redirect/10/final")})).version, "1.2.0");

    UpdateError eleven = failure(checker_for({server.url("/__redirect/11/final")}));
    EXPECT_EQ(eleven.kind, UpdateError::Kind::http);
    EXPECT_NE(eleven.text.find("redirect"), std::string::npos) << eleven.text;

    // The second server speaks plain http and would offer a valid update, so following the
    // redirect to it would give an offer instead of an error.
    test::ServerOptions plain_http;
    plain_http.plain = true;
    test::ScriptedServer plain(QUORVAN_TEST_CA_DIR, plain_http);
    plain.set_routes(json{{"/final", answer(manifest("1.2.0"))}}.dump());
    routes({{"/to-http", {{"redirect", plain.url("/final")}}}});
    UpdateError downgrade = failure(checker_for({server.url("/to-http")}));
    EXPECT_EQ(downgrade.kind, UpdateError::Kind::http);
    EXPECT_TRUE(plain.targets().empty()) << "the plain http server must not be asked";
}

// The certificate folder is static because SetUpTestSuite runs once, before any fixture object
// exists, and the tests of the suite share its files.
class CheckForUpdateTls : public CheckForUpdate {
  protected:
    static void SetUpTestSuite() {
        dir = test::make_unique_folder(std::filesystem::temp_directory_path(), "quorvan-certs-");
        // The folder must hold ca.pem and ca.key, since the certificate for wrong.example is
        // signed with them.
        const std::string ca = QUORVAN_TEST_CA_DIR;
        // A self-signed certificate, and one from the trusted CA for another name.
        std::ofstream(dir / "make.sh", std::ios::binary)
            << "set -e\n"
            << "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
               "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
               "-keyout self.key -out self.pem 2>/dev/null\n"
            << "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
               "-subj /CN=wrong.example -keyout wrong.key -out wrong.csr 2>/dev/null\n"
            << "printf 'subjectAltName=DNS:wrong.example\\n' > wrong.ext\n"
            << "openssl x509 -req -in wrong.csr -CA '" << ca << "/ca.pem' -CAkey '" << ca
            << "/ca.key' -CAcreateserial -CAserial serial -days 2 -extfile wrong.ext "
               "-out wrong.pem 2>/dev/null\n";
        // The stream above was a temporary, so the script is closed and complete on disk by now.
        // It names its files relative to the working directory, so cwd has to be the certificate
        // folder.
        const auto made = test::run_host_command({"/bin/sh", test::host_path(dir / "make.sh")},
                                                 {.cwd = test::host_path(dir)});
        // `set -e` ends the script at the first openssl command that fails, so status 0 means that
        // both certificates were made.
        ASSERT_EQ(made.status, 0) << made.err;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static inline std::filesystem::path dir;
};

TEST_F(CheckForUpdateTls, RefusesCertificatesThatDoNotVerify) {
    // "self" covers the right names but has no trusted issuer; "wrong" has a trusted issuer but
    // another name. Together they show that the check verifies both the chain and the host.
    for (std::string_view name : {"self", "wrong"}) {
        test::ServerOptions certificate;
        certificate.cert_pem = test::host_path(dir / (std::string(name) + ".pem"));
        certificate.key_pem = test::host_path(dir / (std::string(name) + ".key"));
        test::ScriptedServer bad(QUORVAN_TEST_CA_DIR, certificate);
        bad.set_routes(json{{"*", answer(manifest("1.2.0"))}}.dump());
        UpdateError error = failure(checker_for({bad.url("/a")}));
        EXPECT_EQ(error.kind, UpdateError::Kind::http) << name;
        EXPECT_TRUE(tells_of_a_refused_certificate(error.text)) << name << ": " << error.text;
        // The handshake fails before any HTTP request is sent, so nothing is recorded although
        // every path has a route.
        EXPECT_TRUE(bad.targets().empty()) << name;
    }
}

TEST_F(CheckForUpdate, ProxiesFromTheEnvironmentUnlessSwitchedOff) {
    routes({{"/a", answer(manifest("1.2.0"))}});
    // Nothing listens on this port, so a check that goes through the proxy has to fail and one
    // that succeeds must have bypassed it.
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(test::closed_port());
#ifndef _WIN32
    // Windows programs follow the system's proxy settings, not these variables.
    test::set_environment_variable("https_proxy", dead_proxy);

    UpdateError through_proxy = failure(checker_for({server.url("/a")}));
    EXPECT_EQ(through_proxy.kind, UpdateError::Kind::http);
    EXPECT_TRUE(server.targets().empty());

    UpdateChecker direct = checker_for({server.url("/a")});
    // The variable is still set here, so the offer shows that no_proxy overrides the environment.
    direct.no_proxy = true;
    EXPECT_EQ(offer(direct).version, "1.2.0");
    test::set_environment_variable("https_proxy", std::nullopt);
#else
    UpdateChecker direct = checker_for({server.url("/a")});
    direct.no_proxy = true;
    EXPECT_EQ(offer(direct).version, "1.2.0");
#endif

    UpdateChecker explicit_proxy = checker_for({server.url("/a")});
    // The environment names no proxy of the test's any more, so this failure comes from the
    // checker's own setting.
    explicit_proxy.proxy = dead_proxy;
    EXPECT_EQ(failure(explicit_proxy).kind, UpdateError::Kind::http);
    // The single request is the direct one; the proxied checks never reached the server.
    EXPECT_EQ(server.targets().size(), 1u);
}

TEST_F(CheckForUpdate, UnusableProxyEndsTheCheckBeforeAnyRequest) {
    routes({{"*", answer(manifest("1.2.0"))}});
    // The values are text that is no URL and URLs whose schemes cannot name a proxy. A bad proxy
    // concerns the whole check, so "/b" must not be tried either.
    for (std::string_view proxy : {"not a proxy", "mailto:proxy@example.com", "file:///tmp/p"}) {
        UpdateChecker checker = checker_for({server.url("/a"), server.url("/b")});
        checker.proxy = std::string(proxy);
        UpdateError error = failure(checker);
        EXPECT_EQ(error.kind, UpdateError::Kind::http) << proxy;
    }
    EXPECT_TRUE(server.targets().empty());
}

TEST_F(CheckForUpdate, OverallTimeOutIsATransportFailure) {
    routes({{"/slow", {{"delay_ms", 10000}, {"status", 204}}}, {"/b", answer(manifest("1.2.0"))}});
    UpdateChecker checker = checker_for({server.url("/slow"), server.url("/b")});
    // The server waits 10 seconds and the limit is 1 second. "/b" still gets its answer
    // afterwards, so the limit applies to each request and not to the check as a whole.
    checker.timeout = std::chrono::milliseconds(1000);
    EXPECT_EQ(offer(checker).version, "1.2.0");

    // With no second endpoint, the recorded time-out itself becomes the answer.
    UpdateChecker alone = checker_for({server.url("/slow")});
    alone.timeout = std::chrono::milliseconds(1000);
    UpdateError error = failure(alone);
    EXPECT_EQ(error.kind, UpdateError::Kind::http);
    EXPECT_NE(error.text.find("Timeout"), std::string::npos) << error.text;
}

} // namespace
} // namespace quorvan::updater
