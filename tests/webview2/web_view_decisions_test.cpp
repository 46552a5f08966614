// What the WebView2 window shell decides without the runtime: routing to the
// local origin, page calls over the web-message channel, the DPI awareness
// chain, window geometry and the environment's options.
#include "config/app_config.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/url_opener.hpp"
#include "shell/windows/dpi_awareness.hpp"
#include "shell/windows/environment_plan.hpp"
#include "shell/windows/local_origin_route.hpp"
#include "shell/windows/web_message.hpp"
#include "shell/windows/window_geometry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvan::shell::webview2_backend {
namespace {

// Built on first use and shared by the tests. The expected name, version and window sizes below
// come from the compiled settings, so a change there must be followed here.
const AppConfig& config() {
    static const AppConfig made = *make_app_config(
        embedded_builtin_assets(), default_window_icon_rgba, compiled_build_settings());
    return made;
}

// The origin must match in scheme, host and port; only then does the path choose the content.
TEST(LocalOriginRoute, AnswersOnlyTheReservedOrigin) {
    struct Case {
        const char* uri;
        bool answered;
        const char* content_type;
    };
    // Query and fragment play no part in finding the asset, and escapes are decoded first: %6C is
    // "l", so "%6Cogo.png" finds logo.png. The .ico path gets the HTML page with status 200, not
    // an error.
    const Case cases[] = {
        {"http://quorvan.localhost/index.html", true, "text/html"},
        {"http://quorvan.localhost/", true, "text/html"},
        {"http://quorvan.localhost", true, "text/html"},
        {"http://quorvan.localhost/logo.png?v=1#top", true, "image/png"},
        {"http://quorvan.localhost/%6Cogo.png", true, "image/png"},
        {"http://quorvan.localhost/favicon.ico", true, "text/html"},
        // Other hosts, ports and schemes are the network's.
        {"http://quorvan.localhost.evil.example/logo.png", false, ""},
        {"http://quorvan.localhost:8080/logo.png", false, ""},
        {"https://quorvan.localhost/logo.png", false, ""},
        {"http://localhost/logo.png", false, ""},
    };
    for (const auto& c : cases) {
        auto answer = answer_local_request(*config().content, c.uri);
        // Must be an ASSERT, because the lines below read the answer on the strength of it.
        ASSERT_EQ(answer.has_value(), c.answered) << c.uri;
        if (!answer)
            continue;
        EXPECT_EQ(answer->status, 200) << c.uri;
        EXPECT_EQ(answer->content_type, c.content_type) << c.uri;
        EXPECT_EQ(answer->access_control_allow_origin, "http://quorvan.localhost") << c.uri;
        EXPECT_FALSE(answer->body.empty()) << c.uri;
    }
}

// An update found after this turns true is left for the next launch, so a
// look-alike address must not pass for the splash.
TEST(LocalOriginRoute, EveryOtherAddressIsALiveSession) {
    struct Case {
        const char* uri;
        bool local;
    };
    // "quorvan.localhostile" begins with the whole reserved origin, so a bare prefix comparison
    // would accept it. The host has to end there or be followed by "/", "?" or "#". An empty
    // address counts as not local.
    const Case cases[] = {
        {"http://quorvan.localhost", true},
        {"http://quorvan.localhost/index.html", true},
        {"http://quorvan.localhost?x=1", true},
        {"http://quorvan.localhost#top", true},
        {"https://app.quorvan.example/", false},
        {"http://quorvan.localhost.evil.example/", false},
        {"http://quorvan.localhostile/", false},
        {"http://quorvan.localhost:8080/", false},
        {"https://quorvan.localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_local_page(c.uri), c.local) << c.uri;
}

TEST(LocalOriginRoute, HeaderBlockCarriesTypeAndOriginOnly) {
    auto answer = answer_local_request(*config().content, "http://quorvan.localhost/logo.png");
    ASSERT_TRUE(answer);
    // Lines are separated by CRLF, with none after the last; comparing the whole block also
    // catches an extra header.
    EXPECT_EQ(response_header_lines(*answer),
              "Content-Type: image/png\r\nAccess-Control-Allow-Origin: http://quorvan.localhost");
    EXPECT_EQ(response_reason(200), "OK");
    EXPECT_EQ(response_reason(500), "Internal Server Error");
}

// Records what the page asked the system to open instead of opening it.
class WebMessage : public ::testing::Test {
  protected:
    void SetUp() override {
        replace_url_opener([this](std::string_view url) -> std::expected<void, std::string> {
            // The url is only a view, so its text is copied into the list.
            opened.emplace_back(url);
            // An empty expected<void> means success, so the page is told that the link was opened.
            return {};
        });
    }
    // The opener set above captures this fixture, so it has to be taken out before the fixture is
    // destroyed; a later call would otherwise write to a list that is gone.
    void TearDown() override { replace_url_opener({}); }

    // Gives the answer as parsed JSON, so key order and spacing do not matter. No answer becomes a
    // JSON null, which then fails the comparison with an expected object.
    static nlohmann::json reply(std::string_view source, std::string_view message,
                                SenderFrame frame = SenderFrame::top) {
        auto text = answer_web_message(config(), "144.0", frame, source, message);
        if (!text)
            return nullptr;
        return nlohmann::json::parse(*text);
    }

    // Empty at the start of each test, as GoogleTest makes a new fixture for every one.
    std::vector<std::string> opened;
};

// The two pages with rights of their own: the splash may use the app commands and open links, the
// web app may open links but is refused app.name.
constexpr std::string_view splash = "http://quorvan.localhost/index.html";
constexpr std::string_view web_app = "https://app.quorvan.example/feed";

TEST_F(WebMessage, CallsAreDecidedByThePagesRealOrigin) {
    struct Case {
        std::string_view source;
        const char* message;
        nlohmann::json expected;
    };
    // The same app.name call is answered for the splash and refused for the other two sources, so
    // the source alone decides. Each reply repeats the call's id, errors included, and "args" may
    // be left out, as in call 8. An unknown command from the splash is "not found", which differs
    // from the refusal.
    const Case cases[] = {
        {splash,
         R"({"id":7,"cmd":"app.name","args":{}})",
         {{"quorvanReply", 7}, {"value", "Quorvan"}}},
        {splash, R"({"id":8,"cmd":"app.version"})", {{"quorvanReply", 8}, {"value", "1.1.3"}}},
        {web_app,
         R"({"id":9,"cmd":"app.name","args":{}})",
         {{"quorvanReply", 9}, {"error", "Command app.name not allowed by ACL"}}},
        {"http://quorvan.localhost.evil.example/",
         R"({"id":10,"cmd":"app.name"})",
         {{"quorvanReply", 10}, {"error", "Command app.name not allowed by ACL"}}},
        {splash,
         R"({"id":11,"cmd":"no.such.thing"})",
         {{"quorvanReply", 11}, {"error", "Command no.such.thing not found"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply(c.source, c.message), c.expected) << c.source << " " << c.message;
}

TEST_F(WebMessage, OpeningAUrlKeepsToTheScopeAndTheOrigin) {
    const char* open = R"({"id":1,"cmd":"opener.open_url","args":{"url":"https://x.example/"}})";
    // Success carries an explicit null value; a reply without "value" would not compare equal.
    EXPECT_EQ(reply(splash, open), (nlohmann::json{{"quorvanReply", 1}, {"value", nullptr}}));
    // The web app's intercepted links open in the user's browser too.
    EXPECT_EQ(reply(web_app, open), (nlohmann::json{{"quorvanReply", 1}, {"value", nullptr}}));
    // The origin is refused here although the address itself is in scope; the next call is the
    // reverse, an allowed page with a file: address, and gets a different error.
    EXPECT_EQ(reply("https://elsewhere.example/", open)["error"],
              "Command opener.open_url not allowed by ACL");
    EXPECT_EQ(
        reply(splash, R"({"id":2,"cmd":"opener.open_url","args":{"url":"file:///C:/x"}})"),
        (nlohmann::json{{"quorvanReply", 2}, {"error", "Not allowed to open url file:///C:/x"}}));
    // Two entries, one from the splash and one from the web app: the two refused calls did not
    // reach the opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x.example/", "https://x.example/"}));
}

// A frame's address is whatever its embedder chose (about:blank, data:, a
// copy of the splash's own address): it never stands for the page around it.
TEST_F(WebMessage, FramesAreRefusedWhateverTheirAddress) {
    const char* open = R"({"id":3,"cmd":"opener.open_url","args":{"url":"https://x.example/"}})";
    // The first two addresses may open this link from the top frame, so only SenderFrame::child
    // can be the cause of the refusal.
    for (std::string_view source : {splash, web_app, std::string_view("about:blank")})
        EXPECT_EQ(reply(source, open, SenderFrame::child),
                  (nlohmann::json{{"quorvanReply", 3},
                                  {"error", "Command opener.open_url not allowed by ACL"}}))
            << source;
    EXPECT_EQ(reply(splash, R"({"id":4,"cmd":"app.name"})", SenderFrame::child)["error"],
              "Command app.name not allowed by ACL");
    // The error text alone would not show this: the refusal has to come before the link is opened.
    EXPECT_TRUE(opened.empty());
}

TEST(ClassifyPage, OnlyTheWebAppsExactOriginIsTheWebApp) {
    // Hides the constant of the same name above: this is the configured address that pages are
    // compared with, not a page.
    const std::string web_app = "https://app.quorvan.example/";
    const struct {
        const char* uri;
        PageOrigin origin;
    } cases[] = {
        {"http://quorvan.localhost/index.html", PageOrigin::local},
        {"https://app.quorvan.example/", PageOrigin::web_app},
        {"https://app.quorvan.example/feed?x=1#top", PageOrigin::web_app},
        {"https://APP.Quorvan.example:443/feed", PageOrigin::web_app},
        {"https://app.quorvan.example:8443/", PageOrigin::remote},
        {"http://app.quorvan.example/", PageOrigin::remote},
        {"https://evil.app.quorvan.example/", PageOrigin::remote},
        {"https://app.quorvan.example.evil.example/", PageOrigin::remote},
        {"https://app.quorvan.example@evil.example/", PageOrigin::remote},
        {"https://user@evil.example/app.quorvan.example/", PageOrigin::remote},
        {"http://quorvan.localhost.evil.example/", PageOrigin::remote},
        // Read as a browser reads the address bar: escapes in the host are
        // decoded, while a trailing dot names another origin.
        {"https://app%2Equorvan.example/x", PageOrigin::web_app},
        {"https://app.quorvan.example./", PageOrigin::remote},
        {"about:blank", PageOrigin::remote},
        {"", PageOrigin::remote},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_page(c.uri, web_app), c.origin) << c.uri;
    // The colons inside the brackets belong to the IPv6 address; only the one after them starts a
    // port.
    EXPECT_EQ(classify_page("https://[::1]:8443/a", "https://[::1]:8443/"), PageOrigin::web_app);
    // Without a port, https means 443, which is not the configured 8443.
    EXPECT_EQ(classify_page("https://[::1]/a", "https://[::1]:8443/"), PageOrigin::remote);
}

TEST_F(WebMessage, PlainAndMalformedMessagesGetNoAnswer) {
    // Some of these are valid JSON of the wrong shape, others do not parse at all; both kinds must
    // end in silence, not in an error reply or an exception. A usable id is not enough: the
    // message with "cmd":42 has one and gets no answer.
    const char* messages[] = {
        R"({"message":"hello"})",         // the channel's post(): nobody answers
        R"("just text")",                 //
        R"([1,2])",                       //
        R"({"id":"1","cmd":"app.name"})", // the id must be a number
        R"({"id":1.5,"cmd":"app.name"})", //
        R"({"id":1,"cmd":42})",           //
        R"({"id":1,"cmd":"app.name")",    // cut short
        "",
    };
    // Sent from the splash's top frame, which may call app.name, so only the message's form can
    // explain the silence. reply() is not used because it turns a missing answer into a JSON null.
    for (const char* message : messages)
        EXPECT_FALSE(answer_web_message(config(), "144.0", SenderFrame::top, splash, message))
            << message;
}

// A missing function passes the choice on to the next older one, but a function that exists and
// fails ends the chain. The one retry is within the context function, from v2 to v1.
TEST(DpiAwareness, FallsBackOnlyWhereTheChainSays) {
    // Each letter says how one function behaves: 'o' succeeds, 'f' fails,
    // '-' is missing. The context function answers per context: v2 then v1.
    struct Case {
        // Only the first character is read. Both contexts belong to one function, so '-' here
        // means that it is missing for v1 as well.
        const char* context_v2;
        const char* context_v1;
        char shcore;
        char dpi_aware;
        DpiAwareness expected;
        std::vector<std::string> calls;
    };
    // In the second row v2 is refused and v1 accepted, giving per_monitor_v1 after two calls. In
    // the fifth, shcore fails and the result is unaware, although the last function would have
    // succeeded.
    const Case cases[] = {
        {"o", "o", 'o', 'o', DpiAwareness::per_monitor_v2, {"context v2"}},
        {"f", "o", 'o', 'o', DpiAwareness::per_monitor_v1, {"context v2", "context v1"}},
        // The context function exists but refuses both: the older calls are not tried.
        {"f", "f", 'o', 'o', DpiAwareness::unaware, {"context v2", "context v1"}},
        {"-", "-", 'o', 'o', DpiAwareness::per_monitor_shcore, {"shcore"}},
        {"-", "-", 'f', 'o', DpiAwareness::unaware, {"shcore"}},
        {"-", "-", '-', 'o', DpiAwareness::system, {"dpi aware"}},
        {"-", "-", '-', 'f', DpiAwareness::unaware, {"dpi aware"}},
        {"-", "-", '-', '-', DpiAwareness::unaware, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> calls;
        DpiAwarenessFunctions functions;
        using Context = DpiAwarenessFunctions::Context;
        // A member left unset is how declare_dpi_awareness learns that the system lacks the
        // function.
        if (c.context_v2[0] != '-')
            functions.set_process_dpi_awareness_context = [&](Context context) {
                bool v2 = context == Context::per_monitor_v2;
                calls.push_back(v2 ? "context v2" : "context v1");
                return (v2 ? c.context_v2 : c.context_v1)[0] == 'o';
            };
        if (c.shcore != '-')
            functions.set_process_dpi_awareness_per_monitor = [&] {
                calls.push_back("shcore");
                return c.shcore == 'o';
            };
        if (c.dpi_aware != '-')
            functions.set_process_dpi_aware = [&] {
                calls.push_back("dpi aware");
                return c.dpi_aware == 'o';
            };
        EXPECT_EQ(declare_dpi_awareness(functions), c.expected)
            << c.context_v2 << c.context_v1 << c.shcore << c.dpi_aware;
        // The order and number of calls count too: a needless extra call would fail here even if
        // the result were the same.
        EXPECT_EQ(calls, c.calls) << c.context_v2 << c.context_v1 << c.shcore << c.dpi_aware;
    }
}

TEST(WindowGeometry, InnerSizeAndMinimumScaleWithTheMonitor) {
    // Frames as Windows 10/11 report them for a captioned, sizable window.
    struct Case {
        double scale;
        // Insets and rectangles are both written left, top, right, bottom. A rectangle's width is
        // right minus left, so 312 to 1608 is 1296 pixels.
        FrameInsets frame;
        PixelRect work_area;
        PixelRect window;
        PixelSize minimum;
    };
    // First row: 1280 + 8 + 8 = 1296 wide and 832 + 31 + 8 = 871 high, centred in 1920x1040 at
    // left 312 and top 84 (84.5 rounded down). The minimum is 980 + 16 = 996 by 640 + 39 = 679.
    // The last row has the same size, moved by its work area's origin: 1920 + 312 = 2232 and 40 +
    // 84 = 124.
    const Case cases[] = {
        {1.0, {8, 31, 8, 8}, {0, 0, 1920, 1040}, {312, 84, 1608, 955}, {996, 679}},
        {1.25, {10, 38, 10, 10}, {0, 0, 2560, 1400}, {470, 156, 2090, 1244}, {1245, 848}},
        {1.5, {11, 45, 11, 11}, {0, 0, 3840, 2100}, {949, 398, 2891, 1702}, {1492, 1016}},
        {2.0, {15, 60, 15, 15}, {0, 0, 3840, 2100}, {625, 180, 3215, 1919}, {1990, 1355}},
        // A second monitor to the right, taskbar on top of it.
        {1.0, {8, 31, 8, 8}, {1920, 40, 3840, 1080}, {2232, 124, 3528, 995}, {996, 679}},
    };
    for (const auto& c : cases) {
        const WindowSettings& window = config().main_window();
        PixelRect rect = initial_window_rect(window, c.scale, c.frame, c.work_area);
        EXPECT_EQ(rect, c.window) << c.scale;
        // The configured size is that of the content; the frame is added outside it and is not
        // scaled again, as its insets are already in device pixels.
        EXPECT_EQ(rect.width() - c.frame.left - c.frame.right, to_device_pixels(1280, c.scale));
        EXPECT_EQ(rect.height() - c.frame.top - c.frame.bottom, to_device_pixels(832, c.scale));
        EXPECT_EQ(minimum_window_size(window, c.scale, c.frame), c.minimum) << c.scale;
    }
}

TEST(WindowGeometry, AWindowLargerThanTheWorkAreaShrinksToItButNotBelowTheMinimum) {
    // The configured 1280x832 (minimum 980x640) on screens it does not fit;
    // the work areas leave 40 px for the taskbar.
    struct Case {
        const char* screen;
        double scale;
        FrameInsets frame;
        PixelRect work_area;
        PixelRect window;
    };
    // At 1366x768 the frame leaves 728 - 39 = 689 pixels of height, so the width is 689 * 1280 /
    // 832 = 1060, or 1076 with the frame, centred at left 145. On 1024x600 the minimum width of
    // 996 fits and is centred at 14, but the height of 679 exceeds 560, so the top stays at 0.
    const Case cases[] = {
        // Shrunk to the work area's height, aspect kept (1514/984 = 1280/832).
        {"1920x1080 at 150 %", 1.5, {11, 45, 11, 11}, {0, 0, 1920, 1040}, {192, 0, 1728, 1040}},
        {"1366x768 at 100 %", 1.0, {8, 31, 8, 8}, {0, 0, 1366, 728}, {145, 0, 1221, 728}},
        // The same on a second monitor to the right.
        {"1366x768 right of another",
         1.0,
         {8, 31, 8, 8},
         {1920, 0, 3286, 728},
         {2065, 0, 3141, 728}},
        // Even the minimum does not fit: the minimum, title bar at the top left.
        {"1920x1080 at 200 %", 2.0, {15, 60, 15, 15}, {0, 0, 1920, 1040}, {0, 0, 1990, 1355}},
        {"1024x600 at 100 %", 1.0, {8, 31, 8, 8}, {0, 0, 1024, 560}, {14, 0, 1010, 679}},
    };
    for (const auto& c : cases) {
        PixelRect rect = initial_window_rect(config().main_window(), c.scale, c.frame, c.work_area);
        EXPECT_EQ(rect, c.window) << c.screen;
        const int inner_width = rect.width() - c.frame.left - c.frame.right;
        const int inner_height = rect.height() - c.frame.top - c.frame.bottom;
        // The minimum wins over the work area, so these two hold even where the window runs off
        // the screen.
        EXPECT_GE(inner_width, to_device_pixels(980, c.scale)) << c.screen;
        EXPECT_GE(inner_height, to_device_pixels(640, c.scale)) << c.screen;
        // The aspect is kept only while shrinking. At the minimum it is 980/640 = 1.531 against
        // 1.538 for 1280/832, which is outside the tolerance; the tolerance itself only allows for
        // rounding to whole pixels.
        if (rect.height() <= c.work_area.height() && rect.width() <= c.work_area.width()) {
            EXPECT_NEAR(double(inner_width) / inner_height, 1280.0 / 832.0, 0.005) << c.screen;
        }
    }
}

TEST(EnvironmentPlan, ProfileFolderArgumentsLanguageAndExtensions) {
    EnvironmentPlan plan =
        plan_environment(config(), std::filesystem::path("C:/Users/Anna/AppData/Local"), "it-IT");
    // The profile goes into a folder of the app's own, named by its identifier, below the local
    // data folder passed in.
    EXPECT_EQ(plan.user_data_folder,
              std::filesystem::path("C:/Users/Anna/AppData/Local") / "com.quorvan.app");
    // Compared as one string, so the order of the switches and the single space between them
    // matter.
    EXPECT_EQ(plan.additional_browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    EXPECT_EQ(plan.language, "it-IT");
    EXPECT_FALSE(plan.browser_extensions);

    // Without a local data folder the plan leaves the path empty; the identifier alone would make
    // a path relative to the current directory.
    EXPECT_TRUE(plan_environment(config(), std::nullopt, "it-IT").user_data_folder.empty());
}

} // namespace
} // namespace quorvan::shell::webview2_backend
