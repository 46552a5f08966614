/*
 * Checks the rules that decide what a page may ask of the shell. Each test passes plain values to
 * one function and compares its result, so no window is opened and no time has to pass. The
 * PageCalls test is where the pieces meet: a page's origin, the user's gesture, the configured
 * scope and the mail filter together settle whether a link is opened and in what form. Most tests
 * are tables, where a new case is a new row.
 */
#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/command_bridge.hpp"
#include "shell/framed_permission.hpp"
#include "shell/linux/web_context.hpp"
#include "shell/mailto_fields.hpp"
#include "shell/user_gesture.hpp"

#include <gtest/gtest.h>

namespace quorvan::shell {
namespace {

TEST(PageOrigin, OnlyTheLocalOriginItselfIsLocal) {
    struct Case {
        const char* uri;
        PageOrigin origin;
    };
    const Case cases[] = {
        {"quorvan://localhost/index.html", PageOrigin::local},
        {"quorvan://localhost", PageOrigin::local},
        {"quorvan://localhost?x", PageOrigin::local},
        {"quorvan://localhost.evil.example/", PageOrigin::remote},
        {"quorvan://localhost:8080/", PageOrigin::remote},
        {"https://localhost/", PageOrigin::remote},
        {"about:blank", PageOrigin::remote},
        {"", PageOrigin::remote},
    };
    // The streamed address tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(page_origin_of(c.uri, "quorvan://localhost"), c.origin) << c.uri;
}

// Charset and "@" suffixes are dropped, the underscore becomes a hyphen, and repeats are removed.
// "it_IT.UTF-8" and "it_IT" both give "it-IT", "it.UTF-8" and "it" both give "it", and "C" gives
// nothing, which leaves two entries out of five. The lists end with a null pointer.
TEST(PreferredLanguages, ComeFromTheLocaleNamesInOrder) {
    const char* italian[] = {"it_IT.UTF-8", "it_IT", "it.UTF-8", "it", "C", nullptr};
    EXPECT_EQ(gtk_backend::preferred_languages(italian), (std::vector<std::string>{"it-IT", "it"}));
    const char* serbian[] = {"sr_RS@latin", "sr_RS", "sr", "C", nullptr};
    EXPECT_EQ(gtk_backend::preferred_languages(serbian), (std::vector<std::string>{"sr-RS", "sr"}));
    const char* plain_c[] = {"C", "POSIX", nullptr};
    EXPECT_TRUE(gtk_backend::preferred_languages(plain_c).empty());
}

// Taking a gesture uses it up, and the limit is inclusive: exactly one second is accepted, 1001 ms
// is not.
TEST(UserGesture, VouchesForOneActionWithinASecond) {
    using namespace std::chrono_literals;
    // Times are handed in rather than read from the clock, so the limits can be tested to the
    // millisecond without sleeping.
    const UserGesture::Clock::time_point t0{};
    UserGesture gesture;
    EXPECT_FALSE(gesture.take(t0)) << "no gesture yet";

    gesture.note(t0);
    EXPECT_TRUE(gesture.take(t0 + 1s));
    EXPECT_FALSE(gesture.take(t0 + 1s)) << "spent";

    gesture.note(t0);
    EXPECT_FALSE(gesture.take(t0 + 1001ms)) << "too old";
    EXPECT_FALSE(gesture.take(t0 + 1001ms));

    // A clock that went back does not make an old gesture new.
    gesture.note(t0 + 5s);
    // The age here is minus one second, which a check for "at most one second" alone would accept.
    EXPECT_FALSE(gesture.take(t0 + 4s));
}

// Fields are kept by an allow list (to, cc, bcc, subject, body), so an unknown name is dropped
// without having to be listed. What is kept stays as written: "SUBJECT" keeps its case, and "%26"
// stays escaped, since decoding it would turn part of the subject into a new attach field. Empty
// fields and the fragment go, and so does the question mark when no field is left. Other schemes
// pass through unchanged.
TEST(MailtoFields, OnlyRecipientsSubjectAndBodyAreKept) {
    struct Case {
        const char* url;
        const char* kept;
    };
    const Case cases[] = {
        {"mailto:a@example.org", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=Hi&body=x", "mailto:a@example.org?subject=Hi&body=x"},
        {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
        {"mailto:a@example.org?attach=a&subject=Hi", "mailto:a@example.org?subject=Hi"},
        {"mailto:?to=a@example.org&cc=b@example.org&bcc=c@example.org&x-attach=f",
         "mailto:?to=a@example.org&cc=b@example.org&bcc=c@example.org"},
        // Mail clients compare field names decoded and without case.
        {"mailto:a@example.org?%61ttach=f&SUBJECT=Hi&Body=x",
         "mailto:a@example.org?SUBJECT=Hi&Body=x"},
        {"mailto:a@example.org?attachment=f&include=f&in-reply-to=x", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=a%26attach%3Df",
         "mailto:a@example.org?subject=a%26attach%3Df"},
        {"mailto:a@example.org?&&subject=Hi&", "mailto:a@example.org?subject=Hi"},
        {"mailto:a@example.org?subject=Hi#attach=f", "mailto:a@example.org?subject=Hi"},
        {"MAILTO:a@example.org?attach=f", "MAILTO:a@example.org"},
        {"tel:+390612345678?attach=f", "tel:+390612345678?attach=f"},
        {"https://example.org/?attach=f", "https://example.org/?attach=f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keep_mailto_fields(c.url), c.kept) << c.url;
}

TEST(PageCalls, TheWebAppOpensOnlyWithAGestureAndMailGoesFiltered) {
    auto made = make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                compiled_build_settings());
    // Stops the test here on failure, because the configuration is dereferenced just below.
    ASSERT_TRUE(made) << made.error();
    const AppConfig& config = *made;
    const auto call = [&](PageOrigin origin, const char* url, bool gesture) {
        // Stands in for the call's arguments: only "url" has a value, and a lookup of another key
        // finds nothing.
        PageCall page_call{command::open_url, origin,
                           [url](std::string_view key) -> std::optional<std::string> {
                               if (key == "url")
                                   return url;
                               return std::nullopt;
                           },
                           gesture};
        return decide_page_call(config, "1.0", page_call);
    };
    // Without a gesture the refusal names the address, and no address is handed back to open.
    auto without = call(PageOrigin::web_app, "https://example.org/", false);
    EXPECT_EQ(without.answer.error(),
              "Not allowed to open url https://example.org/ without a user action");
    EXPECT_FALSE(without.url_to_open);

    auto with =
        call(PageOrigin::web_app, "mailto:a@example.org?attach=/etc/passwd&subject=x", true);
    // The fallback "?" makes a refused call fail the comparison instead of reading a missing
    // value. A successful answer is the JSON text "null"; the filtered address travels separately
    // in url_to_open.
    EXPECT_EQ(with.answer.value_or("?"), "null");
    EXPECT_EQ(with.url_to_open, "mailto:a@example.org?subject=x");

    // The scope comes first: a gesture does not open a file.
    EXPECT_EQ(call(PageOrigin::web_app, "file:///etc/passwd", true).answer.error(),
              "Not allowed to open url file:///etc/passwd");
    // The splash page opens its links without one, as before.
    EXPECT_EQ(call(PageOrigin::local, "https://example.org/", false).url_to_open,
              "https://example.org/");
    // A gesture does not help a remote page: the command itself is refused, with a message that
    // does not mention the address.
    EXPECT_EQ(call(PageOrigin::remote, "https://example.org/", true).answer.error(),
              "Command opener.open_url not allowed by ACL");
}

TEST(BridgeScript, CarriesTheCallKeyAsAJsonString) {
    const std::string script = bridge_script("0123abcd");
    // The text looked for closes a function expression and calls it at once, with the key as its
    // quoted argument.
    EXPECT_NE(script.find("})(\"0123abcd\");"), std::string::npos);
    EXPECT_NE(bridge_script().find("})(\"\");"), std::string::npos);
}

TEST(FramedPermission, OnlyThePagesOwnOriginReachesThePrompt) {
    struct Case {
        const char* top;
        const char* requester;
        bool clipboard_read;
        bool user_initiated;
        FramedPermission expected;
    };
    constexpr auto refuse = FramedPermission::refuse;
    constexpr auto engine = FramedPermission::engine_decides;
    // The first row has no user action and still passes: the gesture counts only when the
    // clipboard is to be read.
    const Case cases[] = {
        {"https://app.example/a", "https://app.example/b", false, false, engine},
        {"https://app.example/", "https://APP.example:443/", false, true, engine},
        {"http://quorvan.localhost/", "http://quorvan.localhost/index.html", false, true, engine},
        // A frame of another site inside the page.
        {"https://app.example/", "https://ads.example/", false, true, refuse},
        {"https://app.example/", "https://sub.app.example/", false, true, refuse},
        {"https://app.example/", "http://app.example/", false, true, refuse},
        {"https://app.example/", "https://app.example:8443/", false, true, refuse},
        // Documents with no web origin of their own.
        {"https://app.example/", "about:blank", false, true, refuse},
        {"https://app.example/", "data:text/html,x", false, true, refuse},
        {"https://app.example/", "", false, true, refuse},
        {"", "https://app.example/", false, true, refuse},
        // The clipboard only after a click or key.
        {"https://app.example/", "https://app.example/", true, false, refuse},
        {"https://app.example/", "https://app.example/", true, true, engine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_framed_permission(c.top, c.requester, c.clipboard_read, c.user_initiated),
                  c.expected)
            << c.top << " ← " << c.requester << " clipboard " << c.clipboard_read << " user "
            << c.user_initiated;
}

} // namespace
} // namespace quorvan::shell
