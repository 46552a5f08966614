/*
 * Checks the path of an updater endpoint from configuration to request address. Validation parses
 * the configured endpoints and insists on https, the checker keeps the parsed results, and
 * expansion fills the placeholders from the checker's own fields. The fixture writes endpoints
 * into a fake application's configuration and builds a checker from it, so configuration has to be
 * set before the build, while version, architecture and package kind can be overwritten on the
 * checker afterwards. The platform keys come from the same checker fields.
 */
#include "fake_app.hpp"
#include "updater/update_checker.hpp"

#include <gtest/gtest.h>

namespace quorvan::updater {
namespace {

using url::parse_url;

// The fields after the endpoints are filled by position, so this list has to follow the member
// order of UpdaterSettings. They stay fixed so that a refusal can be put down to the endpoints.
UpdaterSettings settings_with(std::vector<std::string> endpoints) {
    return UpdaterSettings{
        std::move(endpoints), "key", WindowsInstallMode::passive, {}, false, false};
}

TEST(ValidateUpdaterSettings, AcceptsOnlyHttpsEndpoints) {
    // The second endpoint shows the normalisation: scheme and host become lowercase, and `:443`
    // disappears because it is the default port of https.
    auto ok = validate_updater_settings(settings_with(
        {"https://u.example/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}",
         "HTTPS://U.example:443/b?v={{current_version}}"}));
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ(ok->size(), 2u);
    // Kept parsed and normalised: braces encoded in the path, left in the query.
    EXPECT_EQ((*ok)[0].href(),
              "https://u.example/api/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
              "%7B%7Bcurrent_version%7D%7D");
    EXPECT_EQ((*ok)[1].href(), "https://u.example/b?v={{current_version}}");

    // Each insecure address follows a good one, so a single bad entry must refuse the whole list,
    // wherever it stands. `httpss` would pass a check that merely compared the first five letters
    // with `https`.
    for (std::string_view insecure :
         {"http://u.example/", "wss://u.example/", "ftp://u.example/", "file:///etc/passwd",
          "httpss://u.example/", "quorvan://u.example/"}) {
        auto refused = validate_updater_settings(
            settings_with({"https://fine.example/", std::string(insecure)}));
        ASSERT_FALSE(refused.has_value()) << insecure;
        EXPECT_EQ(refused.error().kind, UpdateError::Kind::insecure_endpoint);
        EXPECT_EQ(refused.error().text,
                  "The configured updater endpoint must use a secure protocol like `https`.");
    }

    // The scheme is fine here but the space in the host cannot be parsed, so the kind is `address`
    // and not `insecure_endpoint`.
    auto unparsable = validate_updater_settings(settings_with({"https://exa mple.com/"}));
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().kind, UpdateError::Kind::address);
}

class CheckerTest : public ::testing::Test {
  protected:
    // Uses EXPECT because the fatal ASSERT macros cannot stand in a function that returns a value.
    // After a failed build the failure is recorded and a default-constructed checker is returned.
    UpdateChecker build(std::vector<std::string> endpoints) {
        app.mutable_config().updater.endpoints = std::move(endpoints);
        auto checker = build_update_checker(app);
        EXPECT_TRUE(checker.has_value()) << checker.error().text;
        return checker.value_or(UpdateChecker{});
    }

    // GoogleTest makes a new fixture for each test, so changed settings and the clean-up count do
    // not carry over. As a fixture member it also outlives the checkers made in the test bodies.
    test::FakeApp app;
};

TEST_F(CheckerTest, BuildsFromTheApplication) {
    // Both installer settings are set before `build`, which replaces the endpoints and leaves the
    // other updater settings alone.
    app.mutable_config().updater.installer_args = {"/D=C:\\Q"};
    app.mutable_config().updater.install_mode = WindowsInstallMode::quiet;
    UpdateChecker checker = build({"https://u.example/a", "https://v.example/b"});
    ASSERT_EQ(checker.endpoints.size(), 2u);
    EXPECT_EQ(checker.endpoints[1].href(), "https://v.example/b");
    EXPECT_EQ(to_string(checker.current_version), "1.1.3");
    EXPECT_EQ(checker.app_name, "Quorvan");
    EXPECT_EQ(checker.os_name, "windows");
    EXPECT_EQ(checker.arch_name, "x86_64");
    EXPECT_EQ(checker.package_kind, PackageKind::nsis);
    EXPECT_EQ(checker.public_key, app.config().updater.public_key);
    EXPECT_EQ(checker.install_mode, WindowsInstallMode::quiet);
    EXPECT_EQ(checker.installer_args, std::vector<std::string>{"/D=C:\\Q"});
    // The launch arguments are passed on whole, with the program path still in first place.
    EXPECT_EQ(checker.launch_args, app.args);
    EXPECT_TRUE(checker.request_headers.empty());
    EXPECT_FALSE(checker.timeout.has_value());
    EXPECT_FALSE(checker.proxy.has_value());
    EXPECT_FALSE(checker.no_proxy);
    // The callback has to be set before the next line may call it; the count of 1 then shows that
    // it reached this application.
    ASSERT_TRUE(checker.before_exit);
    checker.before_exit();
    EXPECT_EQ(app.cleanups, 1);
}

TEST_F(CheckerTest, SharedHandleIsKeptAliveByTheCleanUp) {
    auto shared = std::make_shared<test::FakeApp>();
    shared->mutable_config().updater.endpoints = {"https://u.example/"};
    // The handle passed in is a temporary that is gone after this statement, so from then on
    // ownership rests with `shared` and whatever the checker kept.
    auto checker = build_update_checker(shell::AppHandlePtr(shared));
    ASSERT_TRUE(checker.has_value());
    // A weak pointer watches the application without owning it. Once `shared` is reset, an
    // unexpired `watch` proves that the checker holds a reference of its own.
    std::weak_ptr<test::FakeApp> watch = shared;
    shared.reset();
    ASSERT_FALSE(watch.expired());
    checker->before_exit();
    EXPECT_EQ(watch.lock()->cleanups, 1);
}

// An empty list has its own error kind, so it can be told apart from a list that holds a bad
// address.
TEST_F(CheckerTest, RefusesSettingsWithoutEndpointsOrWithAnInsecureOne) {
    app.mutable_config().updater.endpoints = {};
    auto none = build_update_checker(app);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, UpdateError::Kind::no_endpoints);
    EXPECT_EQ(none.error().text, "Updater does not have any endpoints set.");

    app.mutable_config().updater.endpoints = {"http://u.example/"};
    auto insecure = build_update_checker(app);
    ASSERT_FALSE(insecure.has_value());
    EXPECT_EQ(insecure.error().kind, UpdateError::Kind::insecure_endpoint);
}

TEST_F(CheckerTest, ExpandsThePlaceholdersOfTheProgramsEndpoint) {
    // The braces are already encoded in the stored path, so expansion has to recognise
    // `%7B%7Btarget%7D%7D` as well as `{{target}}`.
    UpdateChecker checker =
        build({"https://u.example/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}"});
    auto url = expand_endpoint(checker.endpoints[0], checker);
    ASSERT_TRUE(url.has_value()) << url.error().text;
    EXPECT_EQ(url->href(), "https://u.example/api/updates/desktop/windows/x86_64/1.1.3");
}

TEST_F(CheckerTest, ExpansionCases) {
    struct Case {
        std::string endpoint;
        std::string version;
        PackageKind kind;
        std::string expected;
    };
    const Case cases[] = {
        // All four, in the path (encoded braces) and in the query (plain braces).
        {"https://u.example/{{target}}-{{arch}}-{{bundle_type}}/{{current_version}}?"
         "t={{target}}&a={{arch}}&b={{bundle_type}}&v={{current_version}}",
         "1.1.3", PackageKind::nsis,
         "https://u.example/windows-x86_64-nsis/1.1.3?t=windows&a=x86_64&b=nsis&v=1.1.3"},
        // Build metadata: "+" is encoded, "-" and "." stay.
        {"https://u.example/{{current_version}}?v={{current_version}}", "1.1.3-rc.1+7",
         PackageKind::nsis, "https://u.example/1.1.3-rc.1%2B7?v=1.1.3-rc.1%2B7"},
        {"https://u.example/{{bundle_type}}", "1.1.3", PackageKind::unknown,
         "https://u.example/unknown"},
        {"https://u.example/{{bundle_type}}", "1.1.3", PackageKind::appimage,
         "https://u.example/appimage"},
        // Repeated placeholders are all replaced; unknown ones stay.
        {"https://u.example/{{arch}}/{{arch}}/{{other}}", "1.1.3", PackageKind::nsis,
         "https://u.example/x86_64/x86_64/%7B%7Bother%7D%7D"},
        // Replacements run in order on the result of the one before: the
        // version step comes first, so a version cannot inject a placeholder.
        {"https://u.example/?q={{current_version}}{{target}}", "1.1.3", PackageKind::nsis,
         "https://u.example/?q=1.1.3windows"},
    };
    for (const Case& c : cases) {
        // The application always yields version 1.1.3 and the nsis kind, so each case builds a
        // checker for its endpoint and then overwrites those two fields.
        UpdateChecker checker = build({c.endpoint});
        // `value()` throws on a version that does not parse, so a mistyped case fails the test and
        // does not run with a wrong version.
        checker.current_version = parse_version(c.version).value();
        checker.package_kind = c.kind;
        auto url = expand_endpoint(checker.endpoints[0], checker);
        ASSERT_TRUE(url.has_value()) << c.endpoint << ": " << url.error().text;
        EXPECT_EQ(url->href(), c.expected) << c.endpoint;
    }
}

TEST_F(CheckerTest, ExpansionThatIsNoUrlIsAnAddressError) {
    // Braces are accepted in a host, so this endpoint still builds. The fault appears after the
    // replacement, when `x 86` brings a space into the host.
    UpdateChecker checker = build({"https://{{arch}}.u.example/"});
    checker.arch_name = "x 86";
    auto url = expand_endpoint(checker.endpoints[0], checker);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().kind, UpdateError::Kind::address);
    // The expected text comes from parsing the address with the raw space, which pins that the
    // parser's message is handed on unchanged.
    EXPECT_EQ(url.error().text, parse_url("https://x 86.u.example/").error());
}

TEST_F(CheckerTest, PlatformKeysDependOnThePackageKind) {
    UpdateChecker checker = build({"https://u.example/"});
    struct Case {
        PackageKind kind;
        std::vector<std::string> keys;
    };
    // The specific key comes first and the plain one last, because selection takes the first key
    // present in the manifest. An unknown kind has no specific key: nsis gives two keys, unknown
    // gives one.
    for (const Case& c : {Case{PackageKind::nsis, {"windows-x86_64-nsis", "windows-x86_64"}},
                          Case{PackageKind::msi, {"windows-x86_64-msi", "windows-x86_64"}},
                          Case{PackageKind::deb, {"windows-x86_64-deb", "windows-x86_64"}},
                          Case{PackageKind::unknown, {"windows-x86_64"}}}) {
        checker.package_kind = c.kind;
        EXPECT_EQ(platform_keys(checker), c.keys) << to_text(c.kind);
    }
}

} // namespace
} // namespace quorvan::updater
