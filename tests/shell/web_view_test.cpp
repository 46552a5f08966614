// The GTK backend in this process: one real window and web view per case.
#include "config/capabilities.hpp"
#include "content/builtin_assets.hpp"
#include "shell_test_fixture.hpp"

#include <fstream>
#include <thread>

namespace quorvan::shell::testing {
namespace {

// Cases on the splash page itself. The page hands over to the web app by
// itself a few seconds after it starts, sooner than a loaded machine gets
// through some of these cases, so its timers are cleared first.
class WebView : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Timer ids count up, so the id of a fresh timer is the upper bound of those to clear. A
        // failure here also keeps the test body from running. The expected text carries its own
        // quotes because page() returns JSON.
        ASSERT_EQ(page(R"(const last = setTimeout(() => {}, 0);
                          for (let id = 1; id <= last; ++id) clearTimeout(id);
                          return location.href;)"),
                  "\"quorvan://localhost/index.html\"");
    }
};

// Adds quotes but escapes nothing, so it matches page() only for text without quotes, backslashes
// or control characters.
std::string json_text(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Four threads post 250 numbers each, 0 to 999. Reaching a length of 1000 shows that none was
// lost; the comparison of each number with its index then shows order, since a repeated or swapped
// script would put some number at the wrong place.
TEST_F(WebView, ScriptsPostedFromFourThreadsRunOnceEachInPostingOrder) {
    ASSERT_EQ(page("window.__seen = []; return 0;"), "0");
    std::mutex order;
    int next = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                // Numbering and posting under one lock makes the number the
                // posting order the queue has to keep.
                std::lock_guard lock(order);
                app_->eval_script("main", "window.__seen.push(" + std::to_string(next++) + ")");
            }
        });
    }
    // The main loop stands still during these joins, so eval_script has to return without waiting
    // for its script to run; otherwise the test would hang here.
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(pump_until([&] { return page("return window.__seen.length;") == "1000"; }));
    EXPECT_EQ(page("return window.__seen.every((n, i) => n === i);"), "true");
}

TEST_F(WebView, ScriptsForOtherLabelsOrAClosedWindowAreDropped) {
    ASSERT_EQ(page("window.__hit = 0; return 0;"), "0");
    EXPECT_TRUE(app_->has_window("main"));
    EXPECT_FALSE(app_->has_window("other"));
    app_->eval_script("other", "window.__hit = 1");
    // Adding 10 instead of assigning it exposes the other script: had that one run first, the sum
    // would be 11.
    app_->eval_script("main", "window.__hit += 10");
    ASSERT_TRUE(pump_until([&] { return page("return window.__hit;") == "10"; }));

    // Destroys only the GTK window. The ShellApp object lives on and must notice, as has_window
    // and eval_script are still called on it.
    gtk_widget_destroy(GTK_WIDGET(app_->window()));
    EXPECT_FALSE(app_->has_window("main"));
    app_->eval_script("main", "window.__hit = 2"); // must neither run nor crash
    // A condition that never holds just runs the main loop for the whole time, giving a wrongly
    // queued script the chance to run; the false result is expected.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
}

// The page's origin decides: the splash page may call the shell, and gets
// each operation's own answer.
TEST_F(WebView, CallsFromTheLocalPageAreAnswered) {
    struct Case {
        std::string call;
        std::string answer;
    };
    const Case cases[] = {
        {"invoke('app.name')", json_text("Quorvan")},
        {"invoke('app.version')", json_text("1.1.3")},
        {"invoke('app.identifier')", json_text("com.quorvan.app")},
        // The web engine's version, not the program's.
        {"invoke('app.shell_version')", json_text(QUORVAN_WEBKIT_VERSION)},
        {"invoke('opener.open_url', {url: 'https://example.org/a?b'})", "null"},
        {"invoke('opener.open_url', {url: 'file:///etc/passwd'})",
         json_text("refused: Not allowed to open url file:///etc/passwd")},
        {"invoke('opener.open_url', {url: 'javascript:alert(1)'})",
         json_text("refused: Not allowed to open url javascript:alert(1)")},
        {"invoke('window.title')", json_text("refused: Command window.title not found")},
        {"invoke('no.such_thing')", json_text("refused: Command no.such_thing not found")},
    };
    // The catch turns a refusal into an ordinary string, so answers and refusals can be compared
    // alike. Without it a rejected call would come back as "throws: ...".
    for (const auto& c : cases)
        EXPECT_EQ(page("try { return await window.__quorvanIpc." + c.call +
                       "; } catch (e) { return 'refused: ' + e.message; }"),
                  c.answer)
            << c.call;
    // Exactly one entry: the file and javascript addresses were refused before they reached the
    // opener.
    EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org/a?b"});
}

// Both assignments have to fail silently. If one threw, page() would return "throws: ..." instead
// of "true".
TEST_F(WebView, TheChannelObjectCannotBeReplacedByThePage) {
    EXPECT_EQ(page("window.__quorvanIpc = null; window.__quorvanIpc.invoke = null;"
                   "return Object.isFrozen(window.__quorvanIpc) && "
                   "typeof window.__quorvanIpc.invoke === 'function';"),
              "true");
}

TEST_F(WebView, ARemotePageIsRefusedEveryOperation) {
    HttpsPages server;
    server.add("/", "<!DOCTYPE html><title>remote</title><p>remote");
    load(server.url("/"));
    // Makes sure the server's own page is showing; refusals seen on any other page would prove
    // nothing about this origin.
    ASSERT_EQ(page("return location.origin;"), json_text(server.url("")));

    std::string ops = "[";
    for (std::string_view op : known_operations())
        ops += json_text(op) + ",";
    // Turns the last comma into the closing bracket, which needs at least one known operation.
    ops.back() = ']';
    std::string refusals = page("const ops = " + ops + R"(;
        const out = [];
        for (const op of ops) {
          try { await window.__quorvanIpc.invoke(op, {url: 'https://example.org/'});
                out.push(op + ' answered'); }
          catch (e) { if (String(e.message ?? e) !== 'Command ' + op + ' not allowed by ACL')
                        out.push(op + ': ' + e); }
        }
        return out;)");
    EXPECT_EQ(refusals, "[]");
    EXPECT_TRUE(opened_urls().empty());
}

// Each case clicks one anchor on the splash page and looks at two facts: did
// the page keep the click (not cancelled), and did the opener get the URL.
TEST_F(WebView, LinkClicksOnTheSplashPage) {
    struct Case {
        const char* name;
        const char* href;
        const char* target;
        const char* event; // MouseEvent init members
        bool opened;
    };
    const Case cases[] = {
        {"blank target", "https://example.org/blank", "_blank", "button: 0", true},
        {"ctrl click", "https://example.org/ctrl", "", "button: 0, ctrlKey: true", true},
        {"shift click", "http://example.org/shift", "", "button: 0, shiftKey: true", true},
        {"mailto", "mailto:someone@example.org", "_blank", "button: 0", true},
        {"tel", "tel:+390000000", "_blank", "button: 0", true},
        {"middle button", "https://example.org/middle", "_blank", "button: 1", false},
        {"alt held", "https://example.org/alt", "_blank", "button: 0, altKey: true", false},
        {"meta held", "https://example.org/meta", "_blank", "button: 0, metaKey: true", false},
        {"other scheme", "ftp://example.org/file", "_blank", "button: 0", false},
    };
    for (const auto& c : cases) {
        // The page's own URL parser gives the normal form of the address, already quoted as JSON,
        // which is why the opened URL goes through json_text before the comparison.
        std::string expected_url = page(std::string("return new URL('") + c.href + "').href;");
        // The opener's record grows over the whole loop, so each case looks at the difference from
        // this count.
        std::size_t before = opened_urls().size();
        // dispatchEvent returns false once a listener has called preventDefault, so "false" means
        // the click was taken away from the page. Removing the anchor keeps one case from leaving
        // elements for the next.
        std::string kept = page(std::string(R"(
            const a = document.createElement('a');
            a.href = ')") + c.href +
                                "'; a.target = '" + c.target + R"(';
            document.body.appendChild(a);
            const kept = a.dispatchEvent(new MouseEvent('click',
                {bubbles: true, cancelable: true, composed: true, )" +
                                c.event + R"(}));
            a.remove();
            // Calls are answered in order: the opener's request is done once this is.
            await window.__quorvanIpc.invoke('app.name');
            return kept;)");
        EXPECT_EQ(kept, c.opened ? "false" : "true") << c.name;
        auto opened = opened_urls();
        if (c.opened) {
            // Has to stop the test on failure, because back() below needs an element.
            ASSERT_EQ(opened.size(), before + 1) << c.name;
            EXPECT_EQ(json_text(opened.back()), expected_url) << c.name;
        } else {
            EXPECT_EQ(opened.size(), before) << c.name;
        }
    }
}

// Seen from outside a shadow tree, an event's target is the host element, so finding the anchor
// takes the event's composed path; composed: true lets the click leave the tree at all. The second
// link's own listener cancels the click first, and that link must then stay unopened.
TEST_F(WebView, ClicksThePageCancelledOrInsideShadowTrees) {
    std::string result = page(R"(
        const host = document.createElement('div');
        document.body.appendChild(host);
        const root = host.attachShadow({mode: 'open'});
        root.innerHTML = '<a href="https://example.org/shadow" target="_blank"><span>x</span></a>';
        const span = root.querySelector('span');
        const shadowKept = span.dispatchEvent(new MouseEvent('click',
            {bubbles: true, cancelable: true, composed: true, button: 0}));

        const b = document.createElement('a');
        b.href = 'https://example.org/cancelled'; b.target = '_blank';
        document.body.appendChild(b);
        b.addEventListener('click', e => e.preventDefault());
        b.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, button: 0}));
        await window.__quorvanIpc.invoke('app.name');
        return shadowKept;)");
    EXPECT_EQ(result, "false");
    EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org/shadow"});
}

// The query makes the new address differ from the current one, so reaching it proves a navigation
// took place in this view.
TEST_F(WebView, APlainClickNavigatesTheWebViewItself) {
    page(R"(
        const a = document.createElement('a');
        a.href = '/index.html?plain';
        document.body.appendChild(a);
        a.click(); return 0;)");
    ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(app_->web_view());
        return uri && std::string(uri) == "quorvan://localhost/index.html?plain";
    }));
    EXPECT_TRUE(opened_urls().empty());
}

TEST_F(WebView, NewWindowsAreRefused) {
    EXPECT_EQ(page("return window.open('https://example.org/') === null;"), "true");
    // A blank-target link the interception leaves alone reaches the web view.
    page(R"(
        const a = document.createElement('a');
        a.href = 'about:blank'; a.target = '_blank';
        document.body.appendChild(a); a.click(); return 0;)");
    // A new window would appear only once the main loop runs, so it gets 300 ms to show up before
    // the count.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    GList* toplevels = gtk_window_list_toplevels();
    int windows = 0;
    // GTK's list can also hold hidden toplevels, so only visible ones count. The list is freed
    // afterwards, but the widgets in it are not the caller's.
    for (GList* w = toplevels; w; w = w->next)
        windows += gtk_widget_get_visible(GTK_WIDGET(w->data)) ? 1 : 0;
    g_list_free(toplevels);
    EXPECT_EQ(windows, 1);
    // The refused link must not load in the existing view instead.
    EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), "quorvan://localhost/index.html");
}

// A page may close its view but not the application window: web_view() turns null while window()
// stays and has_window still says true, so callers cannot take a live window as proof of a view.
TEST_F(WebView, WindowCloseTakesTheWebViewAndLeavesTheWindow) {
    page("window.close(); return 0;");
    ASSERT_TRUE(pump_until([&] { return app_->web_view() == nullptr; }));
    ASSERT_NE(app_->window(), nullptr);
    EXPECT_TRUE(app_->has_window("main"));
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(app_->window())), nullptr);
    app_->eval_script("main", "1"); // no view: dropped
    pump_until([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(WebView, PagesSeeADarkColourScheme) {
    EXPECT_EQ(page("return matchMedia('(prefers-color-scheme: dark)').matches;"), "true");
}

// The query and fragment must not keep the asset from being found. The body's length is compared
// with the same asset read directly, so a cut or still compressed answer would show.
TEST_F(WebView, LocalAnswersCarryTheirHeaders) {
    auto logo = read_builtin_asset(embedded_builtin_assets(), "/logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(page(R"(
        const r = await fetch('/logo.png?x#y');
        return [r.status, r.headers.get('Content-Type'),
                r.headers.get('Access-Control-Allow-Origin'), (await r.arrayBuffer()).byteLength];)"),
              "[200,\"image/png\",\"quorvan://localhost\"," + std::to_string(logo->size()) + "]");
}

TEST_F(WebView, TheProfileIsKeptUnderTheIdentifier) {
    HttpsPages server;
    server.add("/", "<!DOCTYPE html><p>remote");
    load(server.url("/"));
    // max-age makes this a persistent cookie; a session cookie would not be written to disk.
    // Secure needs the https page loaded above.
    page("document.cookie = 'signed_in=yes; max-age=3600; Secure'; "
         "localStorage.setItem('k', 'v'); return 0;");
    auto profile = data_home() / "com.quorvan.app";
    // The cookie database is made when the profile opens; the cookie reaches
    // it a moment after the page set it, from the network process.
    auto stored = [&] {
        // Searches the raw bytes for the cookie's name, opening the file afresh on each poll. A
        // file that does not exist yet reads as empty and just means another round.
        std::ifstream cookies(profile / "cookies.sqlite", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(cookies)), {});
        return bytes.find("signed_in") != std::string::npos;
    };
    EXPECT_TRUE(pump_until(stored)) << "the cookie is not in " << profile / "cookies.sqlite";
    EXPECT_TRUE(std::filesystem::exists(cache_home() / "com.quorvan.app"));
}

} // namespace
} // namespace quorvan::shell::testing
