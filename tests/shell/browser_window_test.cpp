// The web app in the real window, driven from outside like a user would:
// failed loads, links, browser keys, zoom keys, permissions and downloads.
#include "desktop_driver.hpp"

#include <fstream>
#include <gio/gio.h>
#include <map>

namespace quorvan::shell::testing {
namespace {

std::string json_text(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every label text inside a widget, depth first.
void collect_labels(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next)
            collect_labels(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

std::vector<std::string> labels_of(GtkWidget* widget) {
    std::vector<std::string> out;
    collect_labels(widget, out);
    return out;
}

bool has_label(GtkWidget* widget, const std::string& text) {
    auto labels = labels_of(widget);
    return std::find(labels.begin(), labels.end(), text) != labels.end();
}

GtkWidget* find_widget(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next)
            found = find_widget(GTK_WIDGET(c->data), type);
        g_list_free(children);
    }
    return found;
}

GtkWindow* toplevel_titled(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WINDOW(w->data);
    }
    g_list_free(toplevels);
    return found;
}

// Ends a helper process the test started, if it is running, and forgets it.
void end_helper(GSubprocess*& helper) {
    if (!helper)
        return;
    g_subprocess_force_exit(helper);
    g_subprocess_wait(helper, nullptr, nullptr);
    g_object_unref(helper);
    helper = nullptr;
}

unsigned free_port() {
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, any_port, TRUE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    unsigned port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    g_object_unref(socket);
    return port;
}

// ---------------------------------------------------------------- failed loads

// The web app's address points at a port where nothing listens yet.
class FailedLoad : public DesktopFixture {
  protected:
    void configure(AppConfig& config) override { config.web_app_url = url_; }
    unsigned port_ = free_port();
    std::string url_ = "https://localhost:" + std::to_string(port_) + "/";

    void expect_failure_page() {
        // The view's own title, not a page call: a call sent while the failed
        // load gives way to our page can be lost with the document it went to.
        ASSERT_TRUE(pump_until([&] {
            const char* title = webkit_web_view_get_title(app_->web_view());
            return title && std::string_view(title) == "Impossibile raggiungere Quorvan" &&
                   !webkit_web_view_is_loading(app_->web_view());
        }));
        // The address stays the web app's, so any reload retries it.
        EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), url_.c_str());
        EXPECT_EQ(page("return [document.getElementById('reason').textContent,"
                       "        document.getElementById('retry').textContent,"
                       "        getComputedStyle(document.body).backgroundColor];"),
                  "[\"Il server non risponde. Potrebbe essere momentaneamente non "
                  "disponibile.\",\"Riprova\",\"rgb(14, 17, 23)\"]");
    }
};

TEST_F(FailedLoad, ShowsOurPageAndRiprovaLoadsTheWebApp) {
    webkit_web_view_load_uri(app_->web_view(), url_.c_str());
    expect_failure_page();
    screenshot("load_failure");

    HttpsPages now_up(port_);
    now_up.add("/", "<!DOCTYPE html><title>web app</title><p>up");
    click("#retry");
    EXPECT_TRUE(pump_until([&] { return page("return document.title;") == json_text("web app"); }));
    EXPECT_EQ(now_up.requests("/"), 1);
}

TEST_F(FailedLoad, ReloadsByItselfWhenTheNetworkComesBack) {
    webkit_web_view_load_uri(app_->web_view(), url_.c_str());
    expect_failure_page();
    HttpsPages now_up(port_);
    now_up.add("/", "<!DOCTYPE html><title>web app</title><p>up");
    // GIO's monitor is what tells WebKit and us that the network is back.
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", FALSE);
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(now_up.requests("/"), 0);
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    EXPECT_TRUE(pump_until([&] { return page("return document.title;") == json_text("web app"); }));
}

TEST_F(FailedLoad, F5OnTheFailurePageRetries) {
    webkit_web_view_load_uri(app_->web_view(), url_.c_str());
    expect_failure_page();
    HttpsPages now_up(port_);
    now_up.add("/", "<!DOCTYPE html><title>web app</title><p>up");
    keys("F5");
    EXPECT_TRUE(pump_until([&] { return page("return document.title;") == json_text("web app"); }));
}

// ------------------------------------------------------------ web app links

using WebAppLinks = DesktopFixture;

TEST_F(WebAppLinks, OpenWithTheDefaultHandlerOnlyOnTheWebAppsOrigin) {
    const std::string html = R"(<!DOCTYPE html><title>links</title>
        <a id="blank" target="_blank" href="https://example.org/post/1">post</a><br>
        <a id="mail" href="mailto:redazione@example.org">mail</a><br>
        <a id="file" target="_blank" href="file:///etc/hostname">file</a>)";
    web_app_.add("/", html);
    load(web_app_.url("/"));

    click("#blank");
    click("#mail", "ctrl");
    click("#file");
    EXPECT_TRUE(pump_until([&] { return opened_urls().size() >= 2; }));
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(opened_urls(), (std::vector<std::string>{"https://example.org/post/1",
                                                       "mailto:redazione@example.org"}));
    EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), web_app_.url("/").c_str());
    EXPECT_EQ(page("return window.open('https://example.org/') === null;"), "true");
    EXPECT_EQ(page("try { await window.__quorvanIpc.invoke('app.name'); return 'answered'; }"
                   "catch (e) { return e.message; }"),
              json_text("Command app.name not allowed by ACL"));

    // The same page from another origin is not the web app: nothing opens.
    std::string other = web_app_.url("/");
    other.replace(other.find("localhost"), 9, "127.0.0.1");
    load(other);
    click("#blank");
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(opened_urls().size(), 2u);
}

// ------------------------------------------------------------------ callers

// Who may call the shell: the web app's top frame, after the user's click,
// once per click; never a frame, nor a page on its way out.
using WebAppCallers = DesktopFixture;

TEST_F(WebAppCallers, AFrameOfAnotherOriginIsRefusedAndTheTopFrameOpensAfterAClick) {
    // The frame calls the channel straight, as any frame of any origin can,
    // when the user clicks inside it, and hands its answers up to the page.
    std::string frame = R"(<!DOCTYPE html><body style="margin:0">
        <button id="in" style="width:300px;height:120px">in the frame</button><script>
        const channel = window.webkit.messageHandlers.quorvanIpc;
        const ask = async (message) => {
          try { return String(await channel.postMessage(message)); }
          catch (e) { return e.message; } };
        document.getElementById('in').onclick = async () => {
          const answers = [
            await ask({cmd: 'opener.open_url', args: {url: 'https://example.org/framed'}}),
            await ask({cmd: 'opener.open_url', args: {url: 'https://example.org/guessed'},
                       key: '00000000000000000000000000000000', page: '@TOP@'}),
            typeof window.__quorvanIpc];
          parent.postMessage(answers, '*');
        };</script>)";
    web_app_.add("/frame", frame.replace(frame.find("@TOP@"), 5, web_app_.url("/")));
    web_app_.add("/", R"(<!DOCTYPE html><title>app</title>
        <a id="own" target="_blank" href="https://example.org/own">own</a>
        <iframe id="frame" style="width:300px;height:120px;border:0"></iframe><script>
        window.__answers = null;
        addEventListener('message', (e) => { window.__answers = e.data; });
        </script>)");
    load(web_app_.url("/"));
    page(
        "document.getElementById('frame').src = " + json_text(web_app_.other_origin_url("/frame")) +
        "; await new Promise(r => document.getElementById('frame').onload = r); return 0;");

    click("#frame");
    ASSERT_TRUE(pump_until([&] { return page("return window.__answers !== null;") == "true"; }));
    EXPECT_EQ(page("return window.__answers;"),
              "[\"Command opener.open_url not allowed by ACL\","
              "\"Command opener.open_url not allowed by ACL\",\"undefined\"]");
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(opened_urls().empty());

    click("#own");
    EXPECT_TRUE(pump_until([&] { return !opened_urls().empty(); }));
    EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org/own"});
}

TEST_F(WebAppCallers, OpeningNeedsAClickAndEachClickOpensOnce) {
    web_app_.add("/", R"(<!DOCTYPE html><title>app</title>
        <button id="many" style="width:200px;height:60px">many</button><script>
        const open = (n) => window.__quorvanIpc.invoke('opener.open_url',
            {url: 'https://example.org/' + n}).then(() => 'opened', (e) => e.message);
        window.__results = [];
        document.getElementById('many').onclick = async () => {
          const all = [];
          for (let n = 0; n < 5; ++n) all.push(open('click/' + n));
          window.__results = await Promise.all(all);
        };</script>)");
    load(web_app_.url("/"));

    // Without a click: every call refused, however many.
    EXPECT_EQ(page("const out = []; for (let n = 0; n < 20; ++n) out.push(await open(n));"
                   "return out.every((r, n) => r === 'Not allowed to open url "
                   "https://example.org/' + n + ' without a user action');"),
              "true");
    EXPECT_TRUE(opened_urls().empty());

    // One click: one of the five opens.
    click("#many");
    ASSERT_TRUE(pump_until([&] { return page("return window.__results.length;") == "5"; }));
    EXPECT_EQ(page("return window.__results.filter(r => r === 'opened').length;"), "1");
    EXPECT_EQ(opened_urls().size(), 1u);

    // A click spent long ago vouches for nothing.
    pump_until([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(page("return await open('late');"),
              json_text("Not allowed to open url https://example.org/late without a user action"));
}

// While a navigation is under way WebKit shows its target (after a redirect,
// the redirect's) as the view's address; the page leaving for the web app
// must not borrow the web app's rights, even with the user's click.
TEST_F(WebAppCallers, APageOnItsWayToTheWebAppIsStillRemote) {
    web_app_.stall("/slow");
    web_app_.add_file("/hop", "text/plain", "", {{"Location", web_app_.url("/slow")}});
    web_app_.add("/remote", R"(<!DOCTYPE html><title>remote</title>
        <button id="go" style="width:200px;height:60px">go</button><script>
        window.__results = [];
        document.getElementById('go').onclick = () => {
          location.href = )" + json_text(web_app_.other_origin_url("/hop")) +
                                R"(;
          const loop = async () => {
            for (let n = 0; n < 40; ++n) {
              await new Promise(r => setTimeout(r, 50));
              window.__results.push(await window.__quorvanIpc.invoke('opener.open_url',
                  {url: 'https://example.org/' + n}).then(() => 'opened', (e) => e.message));
            }
          };
          loop();
        };</script>)");
    load(web_app_.other_origin_url("/remote"));
    click("#go");
    // The view already names the web app; the page calling is the remote one.
    ASSERT_TRUE(pump_until([&] {
        return webkit_web_view_get_uri(app_->web_view()) == web_app_.url("/slow");
    })) << webkit_web_view_get_uri(app_->web_view());
    ASSERT_TRUE(pump_until([&] { return page("return window.__results.length;") == "40"; }));
    EXPECT_EQ(page("return [...new Set(window.__results)];"),
              "[" + json_text("Command opener.open_url not allowed by ACL") + "]");
    EXPECT_TRUE(opened_urls().empty());
}

// A mail or phone link without a target is a navigation: it goes to the
// system's handler, with only the fields every mail client reads alike, and
// the live page stays.
TEST_F(WebAppCallers, MailAndPhoneLinksLeaveThePageAsItIs) {
    web_app_.add("/", R"(<!DOCTYPE html><title>app</title>
        <a id="mail" href="mailto:redazione@example.org?subject=Ciao&attach=%2Fetc%2Fpasswd&body=x">mail</a><br>
        <a id="tel" href="tel:+390612345678">tel</a><script>window.__state = 'live';</script>)");
    load(web_app_.url("/"));

    click("#mail");
    click("#tel");
    EXPECT_TRUE(pump_until([&] { return opened_urls().size() >= 2; }));
    EXPECT_EQ(opened_urls(),
              (std::vector<std::string>{"mailto:redazione@example.org?subject=Ciao&body=x",
                                        "tel:+390612345678"}));
    EXPECT_EQ(page("return window.__state;"), json_text("live"));
    EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), web_app_.url("/").c_str());

    // Without a click the page cannot send the user to a mail client.
    page("location.href = 'mailto:someone@example.org'; return 0;");
    pump_until([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(opened_urls().size(), 2u);
    EXPECT_EQ(page("return window.__state;"), json_text("live"));
}

// ------------------------------------------------------------ browser keys

using BrowserKeys = DesktopFixture;

TEST_F(BrowserKeys, ReloadKeysReloadUnlessThePageKeepsThem) {
    web_app_.add("/", R"(<!DOCTYPE html><title>reload</title><script>
        addEventListener('keydown', e => { if (sessionStorage.keep === e.key) e.preventDefault(); });
        </script>)");
    load(web_app_.url("/"));
    ASSERT_EQ(web_app_.requests("/"), 1);
    struct Case {
        const char* keys;
        int requests_after;
    };
    const Case cases[] = {{"F5", 2}, {"ctrl+r", 3}, {"ctrl+shift+r", 4}, {"ctrl+F5", 5}};
    for (const auto& c : cases) {
        keys(c.keys);
        EXPECT_TRUE(pump_until([&] {
            return web_app_.requests("/") == c.requests_after &&
                   !webkit_web_view_is_loading(app_->web_view());
        })) << c.keys;
    }
    page("sessionStorage.keep = 'F5'; return 0;");
    keys("F5");
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(web_app_.requests("/"), 5) << "the page cancelled F5";
}

TEST_F(BrowserKeys, AltLeftAndAltRightGoBackAndForward) {
    web_app_.add("/a", "<!DOCTYPE html><title>a</title>");
    web_app_.add("/b", "<!DOCTYPE html><title>b</title>");
    load(web_app_.url("/a"));
    load(web_app_.url("/b"));
    keys("alt+Left");
    EXPECT_TRUE(pump_until([&] { return page("return document.title;") == json_text("a"); }));
    keys("alt+Right");
    EXPECT_TRUE(pump_until([&] { return page("return document.title;") == json_text("b"); }));
}

// The find bar's current match must be seen on the screen, not only exist as
// the page's selection: it is painted green, the other matches amber over
// WebKit's yellow, so that the page's own text stays readable on both.
class FindInPage : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        web_app_.add("/", R"(<!DOCTYPE html><title>find</title>
            <style>body { background: #0E1117; color: #E8EEFC; font: 20px sans-serif; }</style>
            <p id="m1">Il primo post su Quorvan.</p>
            <p>Niente qui.</p>
            <p id="m2">Il secondo post su Quorvan. <span id="after2">Niente qui.</span></p>
            <p id="m3">Il terzo post su QUORVAN.</p>)");
        load(web_app_.url("/"));
        window_ = GTK_WIDGET(app_->window());
        bar_ = GTK_SEARCH_BAR(find_widget(window_, GTK_TYPE_SEARCH_BAR));
        ASSERT_NE(bar_, nullptr);
    }

    // The paragraph holding the page's selection, which is the current match.
    std::string selected() {
        return page("const n = getSelection().anchorNode;"
                    "return n && n.parentElement ? n.parentElement.id : '';");
    }

    struct Colours {
        int current = 0; // green, the current match
        int other = 0;   // amber, the other matches
        // WebKit's own yellow or orange, on which the page's light text is
        // all but invisible: ours must cover it.
        int webkit_yellow = 0;
    };

    // The current-match and other-match pixels of a screenshot inside the
    // word "Quorvan" of each paragraph, by paragraph id.
    std::map<std::string, Colours> match_colours(const std::string& shot) {
        std::map<std::string, Colours> out;
        GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
        if (!image) {
            ADD_FAILURE() << "cannot read " << shot;
            return out;
        }
        gint origin_x = 0, origin_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(app_->web_view())), &origin_x,
                              &origin_y);
        const int stride = gdk_pixbuf_get_rowstride(image);
        const int channels = gdk_pixbuf_get_n_channels(image);
        const guchar* pixels = gdk_pixbuf_get_pixels(image);
        for (const char* id : {"m1", "m2", "m3"}) {
            std::string box = page(std::string("const p = document.getElementById('") + id +
                                   "'); const r = document.createRange();"
                                   "const t = p.firstChild, at = t.data.search(/quorvan/i);"
                                   "r.setStart(t, at); r.setEnd(t, at + 7);"
                                   "const b = r.getBoundingClientRect();"
                                   "return [b.left, b.top, b.right, b.bottom].map(Math.round);");
            int left = 0, top = 0, right = 0, bottom = 0;
            EXPECT_EQ(std::sscanf(box.c_str(), "[%d,%d,%d,%d]", &left, &top, &right, &bottom), 4);
            Colours& c = out[id];
            for (int y = origin_y + top; y < origin_y + bottom; ++y)
                for (int x = origin_x + left; x < origin_x + right; ++x) {
                    const guchar* p = pixels + y * stride + x * channels;
                    if (p[1] > 100 && p[1] > p[0] + 60 && p[1] > p[2] + 50)
                        ++c.current;
                    if (p[0] > 130 && p[0] < 190 && p[1] > 85 && p[1] < 140 && p[2] < 40)
                        ++c.other;
                    if (p[0] > 200 && p[1] > 120 && p[2] < 80)
                        ++c.webkit_yellow;
                }
        }
        g_object_unref(image);
        return out;
    }

    // The bar's text for where the search stands.
    std::string count_text() {
        for (const auto& text : labels_of(GTK_WIDGET(bar_)))
            if (text.find(" di ") != std::string::npos ||
                text.find("risultat") != std::string::npos)
                return text;
        return "";
    }

    GtkWidget* window_ = nullptr;
    GtkSearchBar* bar_ = nullptr;
};

TEST_F(FindInPage, HighlightsEveryMatchAndTheCurrentOneAsItMoves) {
    EXPECT_FALSE(gtk_search_bar_get_search_mode(bar_));
    keys("ctrl+f");
    ASSERT_TRUE(gtk_search_bar_get_search_mode(bar_));
    type("quorvan");
    EXPECT_TRUE(pump_until([&] { return count_text() == "1 di 3"; })) << count_text();
    EXPECT_TRUE(pump_until([&] { return selected() == json_text("m1"); }));

    auto colours = match_colours(screenshot("find_bar"));
    EXPECT_GT(colours["m1"].current, 200) << "the current match is not painted";
    EXPECT_EQ(colours["m1"].other, 0);
    for (const char* other : {"m2", "m3"}) {
        EXPECT_EQ(colours[other].current, 0) << other;
        EXPECT_GT(colours[other].other, 200) << other << " is not highlighted";
        EXPECT_LE(colours[other].webkit_yellow, 2) << other << " shows WebKit's yellow";
    }

    const struct {
        const char* keys;
        const char* match;
        const char* count;
    } steps[] = {{"Return", "m2", "2 di 3"},      {"Return", "m3", "3 di 3"},
                 {"Return", "m1", "1 di 3"},      {"shift+Return", "m3", "3 di 3"},
                 {"ctrl+g", "m1", "1 di 3"},      {"ctrl+shift+g", "m3", "3 di 3"},
                 {"F3", "m1", "1 di 3"},          {"shift+F3", "m3", "3 di 3"},
                 {"shift+Return", "m2", "2 di 3"}};
    for (const auto& s : steps) {
        keys(s.keys);
        EXPECT_TRUE(pump_until([&] { return selected() == json_text(s.match); }))
            << s.keys << " selected " << selected();
        EXPECT_TRUE(pump_until([&] { return count_text() == s.count; }))
            << s.keys << ": " << count_text();
    }
    colours = match_colours(screenshot("find_bar_second_match"));
    EXPECT_GT(colours["m2"].current, 200) << "the current match is not painted";
    EXPECT_EQ(colours["m1"].current + colours["m3"].current, 0);
    EXPECT_GT(colours["m1"].other, 200);
    EXPECT_LE(colours["m1"].webkit_yellow, 2);

    type("x");
    EXPECT_TRUE(pump_until([&] { return count_text() == "Nessun risultato"; })) << count_text();
    EXPECT_TRUE(pump_until([&] { return page("return CSS.highlights.size;") == "0"; }));
    keys("Escape");
    EXPECT_FALSE(gtk_search_bar_get_search_mode(bar_));
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(app_->web_view())));
}

TEST_F(FindInPage, EscClearsTheHighlightsAndANewSearchCountsFromTheTop) {
    keys("ctrl+f");
    type("quorvan");
    EXPECT_TRUE(pump_until([&] { return count_text() == "1 di 3"; })) << count_text();
    keys("Return Return");
    EXPECT_TRUE(pump_until([&] { return count_text() == "3 di 3"; })) << count_text();
    keys("Escape");
    EXPECT_FALSE(gtk_search_bar_get_search_mode(bar_));
    EXPECT_TRUE(pump_until([&] { return page("return CSS.highlights.size;") == "0"; }));
    auto colours = match_colours(screenshot("find_bar_closed"));
    for (const char* id : {"m1", "m2", "m3"})
        EXPECT_EQ(colours[id].current + colours[id].other + colours[id].webkit_yellow, 0) << id;

    // The user clicks further down the page and searches again: the count and
    // the match agree, from the first match.
    click("#after2");
    ASSERT_EQ(page("return getSelection().anchorNode.parentElement.id;"), json_text("after2"));
    keys("ctrl+f");
    type("quorvan");
    EXPECT_TRUE(pump_until([&] { return count_text() == "1 di 3"; })) << count_text();
    EXPECT_TRUE(pump_until([&] { return selected() == json_text("m1"); })) << selected();
}

TEST_F(BrowserKeys, CtrlPOpensThePrintDialog) {
    web_app_.add("/", "<!DOCTYPE html><title>print</title><p>da stampare");
    load(web_app_.url("/"));
    unsigned long xid = xid_of(GTK_WIDGET(app_->window()));
    std::string shot = (std::filesystem::path(QUORVAN_BINARY_DIR) / "tests" / "shell" /
                        "screenshots" / "print_dialog.png")
                           .string();
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    // The print dialog runs its own loop until closed, so one outside script
    // opens it, waits for it, takes the picture and closes it.
    std::string found = outside(
        "xdotool windowfocus --sync " + std::to_string(xid) +
        " key ctrl+p && "
        "id=$(timeout 20 xdotool search --sync --onlyvisible --name '^(Print|Stampa)$' | head -1) "
        "&& echo found && sleep 0.5 && import -window root " +
        shot + " && xdotool windowfocus --sync $id key Escape");
    EXPECT_EQ(found, "found\n");
    EXPECT_TRUE(pump_until([&] { return !window_titled("Print") && !window_titled("Stampa"); }));
}

// Developer tools: no key opens them, and the page's menu has no entry.
TEST_F(BrowserKeys, NoKeyOrMenuOpensDeveloperTools) {
    web_app_.add("/", "<!DOCTYPE html><title>tools</title><p id=p>testo");
    load(web_app_.url("/"));
    keys("F12 ctrl+shift+i ctrl+shift+j ctrl+shift+c");
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(app_->web_view());
    EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);
    int windows = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next)
        windows += gtk_widget_get_visible(GTK_WIDGET(w->data)) ? 1 : 0;
    g_list_free(toplevels);
    EXPECT_EQ(windows, 1);

    std::vector<WebKitContextMenuAction> shown;
    gulong id = g_signal_connect_after(
        app_->web_view(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) -> gboolean {
            auto* out = static_cast<std::vector<WebKitContextMenuAction>*>(data);
            for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next)
                out->push_back(
                    webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data)));
            return TRUE; // seen; no need to show it
        }),
        &shown);
    click("#p", "", 3);
    EXPECT_TRUE(pump_until([&] { return !shown.empty(); }));
    g_signal_handler_disconnect(app_->web_view(), id);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT),
              0);
}

// --------------------------------------------------------------------- zoom

using ZoomKeys = DesktopFixture;

TEST_F(ZoomKeys, ReachThePageAndTheZoomStaysAtOne) {
    web_app_.add("/", R"(<!DOCTYPE html><title>zoom</title>
        <style>html, body { height: 100%; margin: 0; }</style><div id="area" style="height:100%"></div>
        <script>
        window.seen = [];
        addEventListener('keydown', e => {
          if (e.ctrlKey && e.key !== 'Control' && e.key !== 'Shift') seen.push('key ' + e.key);
        });
        addEventListener('wheel', e => { if (e.ctrlKey) seen.push('wheel ' + Math.sign(e.deltaY)); },
                         {passive: true});
        </script>)");
    load(web_app_.url("/"));
    int zoom_changes = 0;
    g_signal_connect(
        app_->web_view(), "notify::zoom-level",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); }),
        &zoom_changes);

    keys("ctrl+plus ctrl+minus ctrl+0 ctrl+equal");
    click("#area", "ctrl", 4); // wheel up
    click("#area", "ctrl", 5); // wheel down
    EXPECT_TRUE(pump_until([&] { return page("return seen.length;") == "6"; }))
        << page("return seen;");
    EXPECT_EQ(page("return seen;"), R"(["key +","key -","key 0","key =","wheel -1","wheel 1"])");
    EXPECT_EQ(webkit_web_view_get_zoom_level(app_->web_view()), 1.0);
    EXPECT_EQ(page("return visualViewport.scale;"), "1");
    // Not even for a moment.
    EXPECT_EQ(zoom_changes, 0);
}

// -------------------------------------------------------------- permissions

class Permissions : public DesktopFixture {
  protected:
    static constexpr const char* prompt_title = "Autorizzazione richiesta";

    static GtkWidget* prompt() { return GTK_WIDGET(toplevel_titled(prompt_title)); }

    // Whether the prompt's button for this answer can be pressed.
    static bool live(GtkWidget* prompt, GtkResponseType response) {
        return gtk_widget_is_sensitive(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(prompt), response));
    }

    static int prompts_shown() {
        int shown = 0;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* w = toplevels; w; w = w->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
            shown += t && std::string_view(t) == prompt_title &&
                     gtk_widget_get_visible(GTK_WIDGET(w->data));
        }
        g_list_free(toplevels);
        return shown;
    }

    // Answers the prompt with keys sent to it once its buttons are live.
    void answer_prompt(const std::string& key_names) {
        ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
        GtkWidget* answered = prompt();
        ASSERT_TRUE(pump_until([&] { return live(answered, GTK_RESPONSE_ACCEPT); }));
        // The next prompt in line may come up at once, under the same title.
        bool gone = false;
        gulong watch = g_signal_connect_swapped(
            answered, "destroy", G_CALLBACK(+[](bool* flag) { *flag = true; }), &gone);
        unsigned long xid = xid_of(answered);
        outside("xdotool windowfocus --sync " + std::to_string(xid) + " key " + key_names);
        EXPECT_TRUE(pump_until([&] { return gone; }));
        if (!gone)
            g_signal_handler_disconnect(answered, watch);
    }

    std::filesystem::path permissions_file() const {
        return data_home() / "com.quorvan.app" / "permissions";
    }

    // Under Xvfb there is no camera or microphone, and WebKit refuses a
    // request for a device it cannot find before asking anybody, so the view
    // gets WebKit's stand-in devices.
    void use_mock_devices() {
        webkit_settings_set_enable_mock_capture_devices(
            webkit_web_view_get_settings(app_->web_view()), TRUE);
    }

    // The site of an address, as the prompt names it.
    static std::string site_of(const std::string& url) {
        std::size_t start = url.find("://") + 3;
        return url.substr(start, url.find('/', start) - start);
    }
};

// A page of another site sets the top frame off to the web app, which the
// user has allowed the camera, the location and notifications, and asks
// while the web app has not arrived: the page asking is still itself, and it
// gets neither the web app's answers nor a prompt in the web app's name.
TEST_F(Permissions, APageOnItsWayToTheWebAppAsksAsNobody) {
    std::string granted;
    for (const char* kind : {"camera", "location", "notifications"})
        granted += std::string(kind) + " allow " + web_app_.url("") + "\n";
    std::filesystem::create_directories(permissions_file().parent_path());
    std::ofstream(permissions_file()) << granted;
    restart_app();
    use_mock_devices();
    // WebKit names a navigation's target as the view's address at once when
    // it comes through a redirect (a hop to another site straight away shows
    // only once it commits).
    web_app_.stall("/app");
    web_app_.add_file("/hop", "text/plain", "", {{"Location", web_app_.url("/app")}});
    web_app_.add("/remote", R"(<!DOCTYPE html><title>remote</title>
        <button id="go" style="width:200px;height:60px">go</button><script>
        document.getElementById('go').onclick = () => location.href = )" +
                                json_text(web_app_.other_origin_url("/hop")) + R"(;
        </script>)");
    load(web_app_.other_origin_url("/remote"));
    click("#go");
    ASSERT_TRUE(pump_until([&] {
        return webkit_web_view_get_uri(app_->web_view()) == web_app_.url("/app");
    })) << webkit_web_view_get_uri(app_->web_view());

    page(R"(window.outcome = [];
        navigator.mediaDevices.getUserMedia({video: true})
          .then(s => { s.getTracks().forEach(t => t.stop()); return 'stream'; },
                e => e.name + ' ' + e.message)
          .then(o => window.outcome.push('camera ' + o));
        navigator.geolocation.getCurrentPosition(() => window.outcome.push('location ok'),
                                                 e => window.outcome.push('location ' + e.code));
        Notification.requestPermission().then(a => window.outcome.push('notifications ' + a));
        return 0;)");
    EXPECT_TRUE(pump_until([&] {
        return page("return window.outcome.length;") == "3" || window_titled(prompt_title);
    }));
    EXPECT_FALSE(window_titled(prompt_title));
    // WebKit itself refuses the camera to a page on its way out; the other
    // two reach the program.
    EXPECT_EQ(page("return window.outcome.filter(o => !o.startsWith('camera ')).sort();"),
              R"(["location 1","notifications denied"])");
    EXPECT_EQ(page("return window.outcome.filter(o => o.startsWith('camera stream')).length;"),
              "0");
    EXPECT_EQ(page("return document.title;"), json_text("remote")) << "the web app arrived";
    EXPECT_EQ(webkit_web_view_get_uri(app_->web_view()), web_app_.url("/app"));
    EXPECT_EQ(read_file(permissions_file()), granted);
}

// A prompt is about the page that asked: when the top frame moves on to
// another site while it is up, it goes, the request is refused and nothing is
// kept for the site.
TEST_F(Permissions, APromptGoesWithItsPage) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title><p>app");
    web_app_.add("/elsewhere", "<!DOCTYPE html><title>elsewhere</title><p>elsewhere");
    load(web_app_.url("/"));
    page(R"(navigator.geolocation.getCurrentPosition(() => {}, () => {}); return 0;)");
    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
    load(web_app_.other_origin_url("/elsewhere"));
    EXPECT_TRUE(pump_until([&] { return !window_titled(prompt_title); }));
    EXPECT_EQ(read_file(permissions_file()).find("location"), std::string::npos);
}

// However many requests a page makes, one prompt is up at a time: a repeat
// gets the open prompt's answer, another request waits its turn. The buttons
// do nothing for a moment after a prompt comes up, so a click or key meant
// for the page cannot answer it.
TEST_F(Permissions, OnePromptAtATimeWithButtonsThatWaitAMoment) {
    // Each frame asks on its own: WebKit folds repeats within one document
    // into one request.
    web_app_.add("/frame", R"(<!DOCTYPE html><script>
        navigator.geolocation.getCurrentPosition(() => parent.postMessage('location ok', '*'),
                                                 e => parent.postMessage('location ' + e.code, '*'));
        </script>)");
    web_app_.add("/", R"(<!DOCTYPE html><title>app</title>
        <script>
        window.outcome = [];
        addEventListener('message', e => window.outcome.push(e.data));
        </script>
        <iframe src="/frame"></iframe><iframe src="/frame"></iframe>
        <iframe src="/frame"></iframe>)");
    load(web_app_.url("/"));

    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
    GtkWidget* first = prompt();
    EXPECT_FALSE(live(first, GTK_RESPONSE_ACCEPT));
    EXPECT_FALSE(live(first, GTK_RESPONSE_REJECT));
    EXPECT_TRUE(has_label(first, site_of(web_app_.url("/")) + " vuole conoscere la tua posizione."))
        << ::testing::PrintToString(labels_of(first));
    page("Notification.requestPermission().then(a => window.outcome.push('notifications ' + a));"
         "return 0;");
    // Every request has had time to arrive.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(prompts_shown(), 1);
    ASSERT_TRUE(pump_until([&] { return live(first, GTK_RESPONSE_ACCEPT); }));
    EXPECT_TRUE(live(first, GTK_RESPONSE_REJECT));
    screenshot("permission_prompt_one_at_a_time");
    answer_prompt("alt+c");
    // Allowed: Xvfb's machine has no position to give, which is code 2.
    EXPECT_TRUE(pump_until([&] { return page("return window.outcome.length;") == "3"; }))
        << page("return window.outcome;");
    EXPECT_EQ(page("return window.outcome;"), R"(["location 2","location 2","location 2"])");

    // Then the notifications, with buttons that wait again.
    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
    GtkWidget* second = prompt();
    EXPECT_TRUE(has_label(second, site_of(web_app_.url("/")) + " vuole mostrare notifiche."))
        << ::testing::PrintToString(labels_of(second));
    EXPECT_FALSE(live(second, GTK_RESPONSE_ACCEPT));
    answer_prompt("Escape");
    EXPECT_TRUE(pump_until([&] { return page("return window.outcome.length;") == "4"; }));
    EXPECT_EQ(page("return window.outcome[3];"), json_text("notifications denied"));
    EXPECT_EQ(read_file(permissions_file()), "location allow " + web_app_.url("") + "\n" +
                                                 "notifications block " + web_app_.url("") + "\n");
}

TEST_F(Permissions, NotificationsAreAskedOnceAndRememberedAfterARestart) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title><p>app");
    load(web_app_.url("/"));
    EXPECT_EQ(page("return Notification.permission;"), json_text("default"));
    page("Notification.requestPermission().then(a => window.answer = a); return 0;");
    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
    GtkWidget* prompt = GTK_WIDGET(toplevel_titled(prompt_title));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(prompt)));
    EXPECT_TRUE(
        has_label(prompt, "localhost:" + web_app_.url("").substr(web_app_.url("").rfind(':') + 1) +
                              " vuole mostrare notifiche."))
        << ::testing::PrintToString(labels_of(prompt));
    EXPECT_TRUE(has_label(prompt, "Consenti"));
    EXPECT_TRUE(has_label(prompt, "Blocca"));
    screenshot("permission_prompt");
    answer_prompt("alt+c");
    EXPECT_TRUE(pump_until([&] { return page("return window.answer;") == json_text("granted"); }));

    // Asked once: the next request is answered without a prompt.
    EXPECT_EQ(page("return await Notification.requestPermission();"), json_text("granted"));
    EXPECT_FALSE(window_titled(prompt_title));
    EXPECT_EQ(read_file(permissions_file()), "notifications allow " + web_app_.url("") + "\n");

    restart_app();
    load(web_app_.url("/"));
    EXPECT_EQ(page("return Notification.permission;"), json_text("granted"));
    EXPECT_EQ(page("return (await navigator.permissions.query({name: 'notifications'})).state;"),
              json_text("granted"));
}

TEST_F(Permissions, EscapeBlocksAndTheBlockIsRemembered) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title><p>app");
    load(web_app_.url("/"));
    const std::string ask_location = R"(
        window.outcome = undefined;
        navigator.geolocation.getCurrentPosition(() => window.outcome = 'position',
                                                 e => window.outcome = e.code);
        return 0;)";
    page(ask_location);
    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }));
    EXPECT_TRUE(has_label(GTK_WIDGET(toplevel_titled(prompt_title)),
                          "localhost:" + web_app_.url("").substr(web_app_.url("").rfind(':') + 1) +
                              " vuole conoscere la tua posizione."));
    answer_prompt("Escape");
    // 1 is PERMISSION_DENIED.
    EXPECT_TRUE(pump_until([&] { return page("return window.outcome;") == "1"; }));

    page(ask_location);
    EXPECT_TRUE(pump_until([&] { return page("return window.outcome;") == "1"; }));
    EXPECT_FALSE(window_titled(prompt_title));
    EXPECT_EQ(read_file(permissions_file()), "location block " + web_app_.url("") + "\n");
    EXPECT_EQ(page("return (await navigator.permissions.query({name: 'geolocation'})).state;"),
              json_text("denied"));
}

// A notification the web app shows, once allowed, reaches the desktop's
// notification server on the session bus.
class DesktopNotifications : public Permissions {
  protected:
    void SetUp() override {
        Permissions::SetUp();
        record_ = data_home().parent_path() / "notifications.jsonl";
        std::filesystem::remove(record_);
        const std::string recorder =
            std::string(QUORVAN_SOURCE_DIR) + "/tests/shell/notification_recorder.py";
        GError* error = nullptr;
        recorder_ = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/usr/bin/python3",
                                     recorder.c_str(), record_.c_str(), nullptr);
        ASSERT_NE(recorder_, nullptr) << error->message;
        ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(record_); }))
            << "the notification recorder did not start";
    }

    void TearDown() override {
        end_helper(recorder_);
        Permissions::TearDown();
    }

    std::filesystem::path record_;
    GSubprocess* recorder_ = nullptr;
};

TEST_F(DesktopNotifications, AShownNotificationArrivesWithItsTitleAndBody) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title><p>app");
    load(web_app_.url("/"));
    page("Notification.requestPermission().then(a => window.answer = a); return 0;");
    answer_prompt("alt+c");
    ASSERT_TRUE(pump_until([&] { return page("return window.answer;") == json_text("granted"); }));

    page("new Notification('Nuovo messaggio', {body: 'Anna ti ha scritto: ci vediamo alle 8?'});"
         "return 0;");
    ASSERT_TRUE(pump_until([&] { return !read_file(record_).empty(); }))
        << "no notification reached the desktop";
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    const std::string shown = read_file(record_);
    EXPECT_NE(shown.find(R"("app_name": "Quorvan")"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("summary": "Nuovo messaggio")"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("body": "Anna ti ha scritto: ci vediamo alle 8?")"), std::string::npos)
        << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
}

// Camera, microphone and clipboard reading, each asked by a page on a click:
// the prompt names the site and what it wants, the answer reaches the page,
// and each site's answer holds after a restart without asking again.
struct AskedKind {
    const char* name;    // the case's name
    const char* request; // a promise the page makes on a click
    const char* wants;   // what the prompt says the site wants
    const char* stored;  // the kind's word in the permissions file
    const char* query;   // its name for navigator.permissions, or null
    const char* block;   // the keys that block it in the prompt
};

void PrintTo(const AskedKind& kind, std::ostream* out) {
    *out << kind.name;
}

class AskedPermissions : public Permissions, public ::testing::WithParamInterface<AskedKind> {
  protected:
    void SetUp() override {
        Permissions::SetUp();
        use_mock_devices();
        web_app_.add("/", std::string(R"(<!DOCTYPE html><title>app</title>
            <button id="ask" style="font-size: 30px">chiedi</button>
            <script>
            window.outcome = 'none';
            document.getElementById('ask').onclick = () => {
              window.outcome = 'pending';
              )") + GetParam().request +
                              R"(
                .then(v => window.outcome = 'ok: ' + v, e => window.outcome = e.name);
            };
            </script>)");
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "appunti di prova", -1);
    }

    // The web app's server under a name that is another site.
    std::string other_site() {
        std::string url = web_app_.url("/");
        return url.replace(url.find("localhost"), 9, "127.0.0.1");
    }

    // Clicks the page's button; the outcome once it is no longer pending.
    std::string ask(bool expect_prompt, const std::string& answer_keys = "") {
        click("#ask");
        if (expect_prompt)
            answer_prompt(answer_keys);
        std::string outcome;
        EXPECT_TRUE(pump_until([&] {
            outcome = page("return window.outcome;");
            return outcome != json_text("pending") && outcome != json_text("none");
        })) << outcome;
        return outcome;
    }

    std::string query_state() {
        return page(std::string("return (await navigator.permissions.query({name: '") +
                    GetParam().query + "'})).state;");
    }

    // What a granted request leaves the page with.
    static bool granted(const std::string& outcome) { return outcome.starts_with("\"ok: "); }
};

TEST_P(AskedPermissions, ThePromptNamesTheSiteAndItsAnswerReachesThePageAndIsKept) {
    const AskedKind& kind = GetParam();
    load(web_app_.url("/"));
    click("#ask");
    ASSERT_TRUE(pump_until([&] { return window_titled(prompt_title); }))
        << "no prompt; the page saw " << page("return window.outcome;");
    GtkWidget* prompt = GTK_WIDGET(toplevel_titled(prompt_title));
    EXPECT_TRUE(has_label(prompt, site_of(web_app_.url("/")) + " vuole " + kind.wants + "."))
        << ::testing::PrintToString(labels_of(prompt));
    screenshot(std::string("permission_prompt_") + kind.name);
    answer_prompt("alt+c");
    std::string outcome;
    EXPECT_TRUE(pump_until([&] {
        outcome = page("return window.outcome;");
        return outcome != json_text("pending");
    }));
    EXPECT_TRUE(granted(outcome)) << outcome;
    if (std::string_view(kind.name) == "clipboard") {
        EXPECT_EQ(outcome, json_text("ok: appunti di prova"));
    }
    if (kind.query) {
        EXPECT_EQ(query_state(), json_text("granted"));
    }

    load(other_site());
    EXPECT_EQ(ask(true, kind.block), json_text("NotAllowedError"));
    if (kind.query) {
        EXPECT_EQ(query_state(), json_text("denied"));
    }

    // Other cases in this process may have left lines of their own.
    const std::string kept = read_file(permissions_file());
    const std::string other_origin = other_site().substr(0, other_site().size() - 1);
    EXPECT_NE(kept.find(std::string(kind.stored) + " allow " + web_app_.url("") + "\n"),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find(std::string(kind.stored) + " block " + other_origin + "\n"),
              std::string::npos)
        << kept;

    restart_app();
    use_mock_devices();
    load(web_app_.url("/"));
    EXPECT_TRUE(granted(ask(false))) << "allowed before the restart";
    if (kind.query) {
        EXPECT_EQ(query_state(), json_text("granted"));
    }
    load(other_site());
    EXPECT_EQ(ask(false), json_text("NotAllowedError"));
    EXPECT_FALSE(window_titled(prompt_title));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AskedPermissions,
    ::testing::Values(
        AskedKind{"camera",
                  "navigator.mediaDevices.getUserMedia({video: true})"
                  ".then(s => { s.getTracks().forEach(t => t.stop()); return 'stream'; })",
                  "usare la fotocamera", "camera", "camera", "alt+b"},
        AskedKind{"microphone",
                  "navigator.mediaDevices.getUserMedia({audio: true})"
                  ".then(s => { s.getTracks().forEach(t => t.stop()); return 'stream'; })",
                  "usare il microfono", "microphone", "microphone", "Escape"},
        AskedKind{"clipboard", "navigator.clipboard.readText()", "leggere gli appunti", "clipboard",
                  nullptr, "Escape"}),
    [](const ::testing::TestParamInfo<AskedKind>& info) { return std::string(info.param.name); });

// A frame of another site inside the web app, which the user has allowed
// everything, asks without the web app's leave (an iframe "allow" attribute):
// WebKit refuses it before asking the program, which could not tell the
// frame from the web app (a request does not name its frame). Should WebKit
// ever hand these over, the frame would get the web app's answers: this
// shows it would not go unnoticed. A frame given leave, and any frame reading
// the clipboard, reaches the program as the web app (see README).
struct FramedAsk {
    const char* name;
    const char* request; // a promise the frame makes on a click
    const char* outcome; // what the frame sees
};

void PrintTo(const FramedAsk& ask, std::ostream* out) {
    *out << ask.name;
}

class FramedPermissions : public Permissions, public ::testing::WithParamInterface<FramedAsk> {};

TEST_P(FramedPermissions, AFrameOfAnotherSiteIsRefusedWithoutAPrompt) {
    const FramedAsk& ask = GetParam();
    web_app_.add("/frame", std::string(R"(<!DOCTYPE html>
        <button id="ask" style="position: fixed; inset: 0; width: 100%">chiedi</button>
        <script>
        document.getElementById('ask').onclick = () => {
          parent.postMessage('pending', '*');
          )") + ask.request + R"(
            .then(v => 'ok: ' + v, e => e.name ?? 'error ' + e)
            .then(o => parent.postMessage(o, '*'));
        };
        </script>)");
    web_app_.add("/", std::string(R"(<!DOCTYPE html><title>app</title>
        <script>
        window.outcome = 'none';
        addEventListener('message', e => window.outcome = e.data);
        </script>
        <iframe id="frame" style="width: 300px; height: 200px"
                src=")") + web_app_.other_origin_url("/frame") +
                          R"("></iframe>)");
    // Each allowed for the web app itself.
    std::filesystem::create_directories(permissions_file().parent_path());
    std::ofstream kept(permissions_file());
    for (const char* kind : {"notifications", "camera", "microphone", "location", "clipboard"})
        kept << kind << " allow " << web_app_.url("") << "\n";
    kept.close();
    restart_app();
    use_mock_devices();
    load(web_app_.url("/"));
    ASSERT_TRUE(pump_until([&] { return page("return frames.length;") == "1"; }));
    pump_until([] { return false; }, std::chrono::milliseconds(300));

    click("#frame");
    std::string outcome;
    EXPECT_TRUE(pump_until([&] {
        outcome = page("return window.outcome;");
        return window_titled(prompt_title) ||
               (outcome != json_text("none") && outcome != json_text("pending"));
    }));
    EXPECT_FALSE(window_titled(prompt_title)) << "a prompt for the frame";
    if (window_titled(prompt_title))
        answer_prompt("Escape");
    EXPECT_EQ(outcome, json_text(ask.outcome));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FramedPermissions,
    ::testing::Values(FramedAsk{"notifications", "Notification.requestPermission()", "ok: denied"},
                      // 1 is PERMISSION_DENIED.
                      FramedAsk{"location", R"(new Promise((ok, no) => navigator.geolocation
            .getCurrentPosition(() => ok('position'), e => no({name: 'code ' + e.code}))))",
                                "code 1"},
                      FramedAsk{"camera", "navigator.mediaDevices.getUserMedia({video: true})",
                                "NotAllowedError"},
                      FramedAsk{"microphone", "navigator.mediaDevices.getUserMedia({audio: true})",
                                "NotAllowedError"}),
    [](const ::testing::TestParamInfo<FramedAsk>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- downloads

class Downloads : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        body_.resize(300 * 1024);
        for (std::size_t i = 0; i < body_.size(); ++i)
            body_[i] = static_cast<char>('a' + i % 26);
        web_app_.add_file("/export", "application/octet-stream", body_,
                          {{"Content-Disposition", "attachment; filename=\"report 2026.csv\""}});
        web_app_.add("/",
                     R"(<!DOCTYPE html><title>app</title><a id="dl" href="/export">scarica</a>)");
        load(web_app_.url("/"));
        target_ = std::filesystem::path(scratch()) / "chosen";
        std::filesystem::create_directories(target_);
    }

    std::string scratch() const { return data_home().parent_path().string(); }

    // Clicks the link and waits for the save dialog.
    unsigned long open_save_dialog() {
        click("#dl");
        EXPECT_TRUE(pump_until([&] { return window_titled("Salva file"); }));
        GtkWindow* dialog = toplevel_titled("Salva file");
        return dialog ? xid_of(GTK_WIDGET(dialog)) : 0;
    }

    std::string body_;
    std::filesystem::path target_;
};

TEST_F(Downloads, TheSaveDialogDecidesWhereTheFileLands) {
    unsigned long dialog = open_save_dialog();
    ASSERT_NE(dialog, 0u);
    auto* chooser = GTK_FILE_CHOOSER(toplevel_titled("Salva file"));
    char* proposed = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(proposed, "report 2026.csv");
    g_free(proposed);
    screenshot("download_dialog");

    std::string destination = (target_ / "mio report.csv").string();
    outside("xdotool windowfocus --sync " + std::to_string(dialog) +
            " key ctrl+a type --delay 10 '" + destination + "'");
    outside("xdotool windowfocus --sync " + std::to_string(dialog) + " key Return");
    GtkWidget* window = GTK_WIDGET(app_->window());
    ASSERT_TRUE(
        pump_until([&] { return has_label(window, "Download completato: mio report.csv"); }));
    EXPECT_EQ(read_file(destination), body_);
    screenshot("download_finished");
    // Nothing else was written next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target_), {}), 1);
}

TEST_F(Downloads, CancellingTheDialogCancelsTheDownload) {
    int failures = 0;
    g_signal_connect(webkit_web_view_get_context(app_->web_view()), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer n) {
                         g_signal_connect(d, "failed",
                                          G_CALLBACK(+[](WebKitDownload*, GError*, gpointer m) {
                                              ++*static_cast<int*>(m);
                                          }),
                                          n);
                     }),
                     &failures);
    unsigned long dialog = open_save_dialog();
    ASSERT_NE(dialog, 0u);
    outside("xdotool windowfocus --sync " + std::to_string(dialog) + " key Escape");
    EXPECT_TRUE(pump_until([&] { return failures == 1; }));
    EXPECT_FALSE(window_titled("Salva file"));
    // No file anywhere the download could have gone, no row under the page.
    for (const auto& folder : {std::filesystem::path(g_get_home_dir()), target_,
                               std::filesystem::path(g_get_tmp_dir())}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            EXPECT_EQ(entry.path().filename().string().find("report 2026"), std::string::npos)
                << entry.path();
    }
    EXPECT_FALSE(has_label(GTK_WIDGET(app_->window()), "Download di report 2026.csv"));
}

// ------------------------------------------------------- drops from outside

// A file dragged from another program onto the window: the page hears
// nothing of it, and the web view does not go to the file.
class DropFromOutside : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        scratch_ = data_home().parent_path();
        file_ = scratch_ / "trascinato.txt";
        std::ofstream(file_) << "non per la pagina\n";
        log_ = scratch_ / "drag-source.log";
        std::filesystem::remove(log_);
        web_app_.add("/", R"(<!DOCTYPE html><title>app</title>
            <style>html, body { height: 100%; margin: 0; color: #E8EEFC; font: 20px sans-serif; }</style>
            <div id="area" style="height: 100%">trascina qui</div>
            <script>
            window.seen = [];
            for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
              addEventListener(type, e => { seen.push(type); e.preventDefault(); }, true);
            </script>)");
        load(web_app_.url("/"));
    }

    void TearDown() override {
        end_helper(source_);
        DesktopFixture::TearDown();
    }

    // Another program's window at the screen's top left, holding the file.
    void open_source_window() {
        const std::string script = std::string(QUORVAN_SOURCE_DIR) + "/tests/shell/drag_source.py";
        GError* error = nullptr;
        source_ = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/usr/bin/python3",
                                   script.c_str(), file_.c_str(), "0", "0", log_.c_str(), nullptr);
        ASSERT_NE(source_, nullptr) << error->message;
        ASSERT_TRUE(pump_until([&] { return read_file(log_) == "ready\n"; }))
            << "the drag source did not start: " << read_file(log_);
    }

    std::filesystem::path scratch_, file_, log_;
    GSubprocess* source_ = nullptr;
};

TEST_F(DropFromOutside, NeitherReachesThePageNorNavigates) {
    open_source_window();
    GtkWidget* view = GTK_WIDGET(app_->web_view());
    struct Reached {
        GtkWidget* view;
        int motions = 0;
        int drops = 0;
    } reached{view};
    // Whatever the shell's own handlers answer, an emission hook sees the
    // drag arrive over the web view.
    auto hook = [](GSignalInvocationHint* hint, guint, const GValue* params,
                   gpointer data) -> gboolean {
        auto* r = static_cast<Reached*>(data);
        if (g_value_get_object(&params[0]) == r->view)
            ++(hint->signal_id == g_signal_lookup("drag-drop", GTK_TYPE_WIDGET) ? r->drops
                                                                                : r->motions);
        return TRUE;
    };
    guint motion_signal = g_signal_lookup("drag-motion", GTK_TYPE_WIDGET);
    guint drop_signal = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
    gulong motion_hook = g_signal_add_emission_hook(motion_signal, 0, hook, &reached, nullptr);
    gulong drop_hook = g_signal_add_emission_hook(drop_signal, 0, hook, &reached, nullptr);

    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    x += gtk_widget_get_allocated_width(view) / 2;
    y += gtk_widget_get_allocated_height(view) / 2;
    const std::string to = std::to_string(x) + " " + std::to_string(y);
    const std::string near = std::to_string(x + 12) + " " + std::to_string(y + 8);
    // A user's drag: press on the file, move off it in steps, cross into the
    // window, linger over the page, let go.
    outside("xdotool mousemove --sync 80 80 mousedown 1 sleep 0.2 "
            "mousemove --sync 100 95 sleep 0.2 mousemove --sync 200 160 sleep 0.2 "
            "mousemove --sync " +
            to + " sleep 0.4 mousemove --sync " + near + " sleep 0.4 mousemove --sync " + to +
            " sleep 0.4 mouseup 1");
    EXPECT_TRUE(pump_until([&] { return read_file(log_).find("end") != std::string::npos; }))
        << read_file(log_);
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    screenshot("drop_from_outside");
    g_signal_remove_emission_hook(motion_signal, motion_hook);
    g_signal_remove_emission_hook(drop_signal, drop_hook);

    const std::string steps = read_file(log_);
    ASSERT_NE(steps.find("begin"), std::string::npos) << "no drag started: " << steps;
    EXPECT_GT(reached.motions, 0) << "the drag never reached the web view";
    // Refused on the way, the drop is never even offered: the source sees it fail.
    EXPECT_NE(steps.find("failed"), std::string::npos) << steps;
    EXPECT_EQ(reached.drops, 0);
    EXPECT_EQ(steps.find("data"), std::string::npos) << "something read the dragged file";
    EXPECT_EQ(page("return seen;"), "[]");
    EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), web_app_.url("/").c_str());
    EXPECT_EQ(page("return document.title;"), json_text("app"));
}

// ----------------------------------------------------------------- web app

using WebAppEnvironment = DesktopFixture;

TEST_F(WebAppEnvironment, CannotLoadFrameOrFetchTheLocalOrigin) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title>");
    load(web_app_.url("/"));
    EXPECT_EQ(page("try { await fetch('quorvan://localhost/index.html'); return 'fetched'; }"
                   "catch (e) { return 'refused'; }"),
              json_text("refused"));
    EXPECT_EQ(page(R"(
        const f = document.createElement('iframe');
        f.src = 'quorvan://localhost/index.html';
        document.body.appendChild(f);
        await new Promise(r => setTimeout(r, 700));
        try { return f.contentWindow.location.href; } catch (e) { return 'local page framed'; })"),
              json_text("about:blank"));
    page("location.href = 'quorvan://localhost/index.html'; return 0;");
    pump_until([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_STREQ(webkit_web_view_get_uri(app_->web_view()), web_app_.url("/").c_str());
}

TEST_F(WebAppEnvironment, MediaStartsWithoutAGesture) {
    web_app_.add("/", "<!DOCTYPE html><title>app</title>");
    load(web_app_.url("/"));
    EXPECT_EQ(page("const c = new AudioContext(); await new Promise(r => setTimeout(r, 200));"
                   "return c.state;"),
              json_text("running"));
}

TEST_F(WebAppEnvironment, NavigatorLanguageFollowsTheLocale) {
    g_setenv("LANGUAGE", "it_IT:it", TRUE);
    restart_app();
    web_app_.add("/", "<!DOCTYPE html><title>app</title>");
    load(web_app_.url("/"));
    // WebKit exposes the most preferred language only.
    EXPECT_EQ(page("return [navigator.language, navigator.languages[0]];"), R"(["it-IT","it-IT"])");
    EXPECT_EQ(page("return matchMedia('(prefers-color-scheme: dark)').matches;"), "true");
}

} // namespace
} // namespace quorvan::shell::testing
