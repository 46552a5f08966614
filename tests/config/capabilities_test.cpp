/*
 * Checks which page may call which operation. default_permitted_operations supplies the grants,
 * and decide_call matches a request, made of operation, window label, webview label and page
 * origin, against such a list and returns either the joined scopes or a refusal text.
 * check_url_scope tests an address against a scope of patterns, and the glob rules for labels are
 * tested on their own at the end. Refusal texts are compared whole, so a change of wording fails
 * here.
 */
#include "config/capabilities.hpp"
#include "config/label_pattern.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace quorvan {
namespace {

// The scope expected on the default grants of opener.open_url, and also the pattern list for the
// address tests. Vectors compare element by element, so the order counts.
const std::vector<std::string> url_patterns{"mailto:*", "tel:*", "http://*", "https://*"};

TEST(CapabilitySet, HoldsNinetyEightLocalOperationsAndLinkOpeningForTheWebApp) {
    const std::vector<PermittedOperation> set = default_permitted_operations();
    const std::span<const std::string_view> known = known_operations();
    // Local names go into a set, so its size counts distinct names and a repeated grant would
    // collapse. Web app names go into a vector, where a repeat would show as an extra element.
    std::set<std::string_view> local_names;
    std::vector<std::string_view> web_app_names;
    // regex_match has to cover the whole name: lowercase letters, one dot, then lowercase letters
    // or underscores, as in opener.open_url. A digit, a capital or a second dot fails.
    const std::regex scheme("[a-z]+\\.[a-z_]+");
    for (const PermittedOperation& entry : set) {
        SCOPED_TRACE(entry.operation);
        EXPECT_TRUE(std::regex_match(std::string(entry.operation), scheme));
        // A grant for a name that known_operations lacks could not be used, since decide_call
        // answers such a name with "not found".
        EXPECT_NE(std::ranges::find(known, entry.operation), known.end());
        EXPECT_NE(entry.origin, PageOrigin::remote);
        if (entry.origin == PageOrigin::local)
            local_names.insert(entry.operation);
        else
            web_app_names.push_back(entry.operation);
        EXPECT_EQ(entry.window_labels, std::vector<std::string>{"main"});
        EXPECT_TRUE(entry.webview_labels.empty());
        if (entry.operation == "opener.open_url") {
            // An optional without a value compares unequal to a vector, so this fails for a
            // missing scope as well as for a wrong one.
            EXPECT_EQ(entry.scope, url_patterns);
        } else {
            EXPECT_FALSE(entry.scope.has_value());
        }
    }
    EXPECT_EQ(local_names.size(), 98u);
    EXPECT_EQ(web_app_names, std::vector<std::string_view>{"opener.open_url"});
    // The set drops repeats, so the two sizes agree only if each known name is listed once.
    EXPECT_EQ(std::set<std::string_view>(known.begin(), known.end()).size(), known.size());
}

TEST(DecideCall, OnlyTheLocalPageOfTheMainWindowMayCall) {
    const std::vector<PermittedOperation> set = default_permitted_operations();
    // There are three outcomes: allowed, "not allowed by ACL" for a known operation without a
    // matching grant, and "not found" for an unknown name. The app.version row with an empty
    // webview label is allowed because the window label alone satisfies the grant. The last row
    // has an empty name, which leaves two spaces in the message.
    const struct {
        std::string_view operation, window, webview;
        PageOrigin origin;
        std::optional<std::string> refusal; // nothing: allowed
    } cases[] = {
        {"window.is_maximized", "main", "main", PageOrigin::local, std::nullopt},
        {"app.version", "main", "", PageOrigin::local, std::nullopt},
        {"updater.check", "main", "main", PageOrigin::local, std::nullopt},
        {"opener.open_url", "main", "main", PageOrigin::local, std::nullopt},
        // The deployed web app may open links and nothing else; any other
        // remote page may call nothing.
        {"opener.open_url", "main", "main", PageOrigin::web_app, std::nullopt},
        {"window.is_maximized", "main", "main", PageOrigin::web_app,
         "Command window.is_maximized not allowed by ACL"},
        {"opener.reveal_in_folder", "main", "main", PageOrigin::web_app,
         "Command opener.reveal_in_folder not allowed by ACL"},
        {"updater.check", "main", "main", PageOrigin::web_app,
         "Command updater.check not allowed by ACL"},
        {"opener.open_url", "other", "other", PageOrigin::web_app,
         "Command opener.open_url not allowed by ACL"},
        {"window.is_maximized", "main", "main", PageOrigin::remote,
         "Command window.is_maximized not allowed by ACL"},
        {"opener.open_url", "main", "main", PageOrigin::remote,
         "Command opener.open_url not allowed by ACL"},
        // Another window's page, even a local one.
        {"app.version", "settings", "settings", PageOrigin::local,
         "Command app.version not allowed by ACL"},
        {"app.version", "Main", "Main", PageOrigin::local,
         "Command app.version not allowed by ACL"},
        {"app.version", "main2", "main2", PageOrigin::local,
         "Command app.version not allowed by ACL"},
        // Known to the shell but granted to no page.
        {"window.close", "main", "main", PageOrigin::local,
         "Command window.close not allowed by ACL"},
        // Not an operation at all: "not found", wherever the call comes from.
        {"window.teleport", "main", "main", PageOrigin::local, "Command window.teleport not found"},
        {"window.teleport", "other", "other", PageOrigin::remote,
         "Command window.teleport not found"},
        {"WINDOW.IS_MAXIMIZED", "main", "main", PageOrigin::local,
         "Command WINDOW.IS_MAXIMIZED not found"},
        {"", "main", "main", PageOrigin::local, "Command  not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " from " + std::string(c.window));
        const auto decision =
            decide_call(set, CallRequest{c.operation, c.window, c.webview, c.origin});
        // Each branch asserts the state first, because error() and the arrow operator are valid
        // only in the matching state.
        if (c.refusal) {
            ASSERT_FALSE(decision.has_value());
            EXPECT_EQ(decision.error(), *c.refusal);
        } else {
            ASSERT_TRUE(decision.has_value()) << decision.error();
            // A grant without a scope comes back as an empty list. For opener.open_url the four
            // patterns appear once, although local pages and the web app each have a grant: only
            // the grant for the caller's origin contributes.
            EXPECT_EQ(decision->scope,
                      c.operation == "opener.open_url" ? url_patterns : std::vector<std::string>{});
        }
    }
}

TEST(DecideCall, MatchesWebviewOrWindowPatternsAndJoinsScopes) {
    // In each entry the first list holds window patterns and the second webview patterns, followed
    // by the origin and the optional scope.
    const std::vector<PermittedOperation> set{
        {"app.version", {"tool-*"}, {}, PageOrigin::local, std::nullopt},
        {"app.version", {}, {"panel"}, PageOrigin::local, std::nullopt},
        {"opener.open_url", {"main"}, {}, PageOrigin::local, std::vector<std::string>{"a:*"}},
        {"opener.open_url", {"m*"}, {}, PageOrigin::local, std::vector<std::string>{"b:*"}},
        {"opener.open_url", {"main"}, {}, PageOrigin::remote, std::vector<std::string>{"c:*"}},
    };
    // One matching label is enough. Here the window matches "tool-*" while the webview "x" matches
    // nothing; in the next call it is the webview "panel" that matches and the window that does
    // not.
    EXPECT_TRUE(decide_call(set, {"app.version", "tool-1", "x", PageOrigin::local}));
    EXPECT_TRUE(decide_call(set, {"app.version", "x", "panel", PageOrigin::local}));
    // The star may stand for nothing, but the text before it must be there in full, and "tool"
    // lacks the hyphen.
    EXPECT_FALSE(decide_call(set, {"app.version", "tool", "x", PageOrigin::local}));
    const auto local = decide_call(set, {"opener.open_url", "main", "main", PageOrigin::local});
    ASSERT_TRUE(local.has_value());
    // "main" and "m*" both match the window, so their scopes are joined in the order of the
    // grants. "c:*" stays out because its grant is for remote pages.
    EXPECT_EQ(local->scope, (std::vector<std::string>{"a:*", "b:*"}));
    const auto remote = decide_call(set, {"opener.open_url", "main", "main", PageOrigin::remote});
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->scope, std::vector<std::string>{"c:*"});
}

TEST(CheckUrlScope, OpensOnlyMailTelAndWebLinks) {
    const struct {
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"mailto:info@quorvan.example", true},
        {"tel:+390212345678", true},
        {"http://quorvan.example/", true},
        {"https://quorvan.example/profile?id=1#top", true},
        {"HTTPS://QUORVAN.EXAMPLE/", true},
        {"https://", true},
        {"file:///etc/passwd", false},
        {"file://C:/Windows/system32/calc.exe", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://quorvan.example/", false},
        {"http:quorvan.example", false},
        {"https:/quorvan.example", false},
        {"httpsx://quorvan.example", false},
        {" https://quorvan.example", false},
        {"mailto", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto checked = check_url_scope(url_patterns, c.url);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(checked.error(), "Not allowed to open url " + std::string(c.url));
        }
    }
    // An empty list allows nothing; it does not mean that the scope is unrestricted.
    EXPECT_FALSE(check_url_scope({}, "https://quorvan.example/"));
}

TEST(LabelPattern, MatchesGlobs) {
    // The pattern must cover the whole label, and case counts. A star takes a run of characters,
    // possibly empty: in "aXbYbZc" the second star of "a*b*c" takes "YbZ", and both stars of "**a"
    // take nothing. A question mark takes exactly one character, brackets take one of a set or
    // range, and "!" inverts the set.
    const struct {
        std::string_view pattern, label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything", true},
        {"m*n", "main", true},
        {"m*n", "mains", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc0", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"[mn]ain", "nain", true},
        {"[!mn]ain", "main", false},
        {"w[0-9]", "w7", true},
        {"w[0-9]", "wx", false},
        {"**a", "a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
}

TEST(LabelPattern, RejectsPatternsThatCanNeverBeALabel) {
    // The pattern itself is judged here, without a label. An empty pattern, an unclosed bracket, a
    // space, a dot or a quote is refused, while letters, hyphen, slash, colon, underscore and the
    // glob signs pass.
    const struct {
        std::string_view pattern;
        bool valid;
    } cases[] = {
        {"main", true},   {"main-*", true}, {"w[0-9]", true}, {"a/b:c_d", true}, {"", false},
        {"ma in", false}, {"w[0-9", false}, {"main.", false}, {"ma\"in", false}, {"[", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_label_pattern(c.pattern).has_value(), c.valid) << c.pattern;
}

} // namespace
} // namespace quorvan
