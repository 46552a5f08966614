/*
 * Runs the real application window inside a test and gives tests a local HTTPS server to load
 * pages from. The fixture points the data and cache folders at a scratch folder, swaps the URL
 * opener for one that records, opens the app and waits for its first page. Everything runs on the
 * default GLib main loop, so nothing moves, neither page scripts nor server answers, unless the
 * test turns that loop through pump_until; load and page do so themselves. The server keeps plain
 * lists of pages, stalled paths and requests seen, which its one handler consults for each
 * request.
 */
#include "shell_test_fixture.hpp"

#include "config/app_config.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/link_opener_service.hpp"
#include "shell/url_opener.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorvan::shell::testing {
namespace {

// The folder is made on the first call and kept for the whole process, so every test in it shares
// the same data and cache, and what one test's profile stores is still there for the next.
std::filesystem::path scratch_root() {
    static std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvan-shell-XXXXXX");
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    return root;
}

} // namespace

std::filesystem::path ShellFixture::data_home() {
    return scratch_root() / "data";
}
std::filesystem::path ShellFixture::cache_home() {
    return scratch_root() / "cache";
}

void ShellFixture::SetUpTestSuite() {
    // Set before GTK starts, because GLib looks these folders up once and remembers the result; a
    // later change would not be noticed.
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache_home().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under with_display.sh";
}

void ShellFixture::SetUp() {
    // In place before the app opens, so an address opened during startup is recorded too. The
    // function holds a pointer to this fixture, which is why TearDown has to replace it again.
    replace_url_opener([this](std::string_view url) -> std::expected<void, std::string> {
        std::lock_guard lock(opened_mutex_);
        opened_.emplace_back(url);
        return {};
    });
    open_app();
}

void ShellFixture::open_app() {
    auto config = make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                  compiled_build_settings());
    ASSERT_TRUE(config) << config.error();
    // Called on every open, so restart_app applies the same changes again. It has to come before
    // the configuration is moved into the app.
    configure(*config);
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<LinkOpenerService>(true));
    auto opened = gtk_backend::ShellApp::open(std::move(*config), std::move(services));
    ASSERT_TRUE(opened) << opened.error();
    app_ = *opened;
    app_->create_main_window();
    // Waits out the first load, so that its finish is not taken for that of a page the test loads
    // next.
    ASSERT_TRUE(pump_until(
        [&] { return app_->web_view() && !webkit_web_view_is_loading(app_->web_view()); }));
}

// Closes the app and opens it again on the same folders, to show what outlives a run. The wait
// between has a condition that is never true, so it turns the loop for the full 300 ms and its
// false result means nothing.
void ShellFixture::restart_app() {
    gtk_widget_destroy(GTK_WIDGET(app_->window()));
    app_.reset();
    // Let WebKit finish with the old profile before the new one opens it.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    open_app();
}

void ShellFixture::TearDown() {
    // app_ is still null when open_app failed early, and the window may already be gone.
    if (app_ && app_->window())
        gtk_widget_destroy(GTK_WIDGET(app_->window()));
    app_.reset();
    replace_url_opener({});
}

// The condition is checked before the deadline, so one that already holds returns true without
// turning the loop, and one met by the last turn counts even if time has just run out.
bool ShellFixture::pump_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Wakes at least every 50 ms to look at the deadline.
        guint tick = g_timeout_add(
            50, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // The tick removes itself if it fired, and another event may have ended the wait first.
        // Looking the id up avoids the warning GLib gives for removing a source that no longer
        // exists.
        if (GSource* pending = g_main_context_find_source_by_id(nullptr, tick))
            g_source_destroy(pending);
    }
    return true;
}

// Runs the text as the body of an async function, so a result needs a return: "return 1 + 1" gives
// "2". Results come back as JSON, so a string keeps its quotes. A script that throws, or whose
// promise is rejected, gives "throws: " and the message.
std::string ShellFixture::page(const std::string& body) {
    // Shared with the callback, which may come after a timeout gave up on it.
    struct Outcome {
        bool done = false;
        std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(
        app_->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated shared pointer passed as data and frees it when the
            // callback ends, however late that is.
            std::unique_ptr<std::shared_ptr<Outcome>> out(
                static_cast<std::shared_ptr<Outcome>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                // JSON has no undefined, so it gets a word of its own. It is copied with g_strdup
                // so that g_free fits both branches.
                char* json = jsc_value_is_undefined(value) ? g_strdup("undefined")
                                                           : jsc_value_to_json(value, 0);
                (*out)->text = json ? json : "null";
                g_free(json);
                g_object_unref(value);
            } else {
                (*out)->text = std::string("throws: ") + (error ? error->message : "?");
                g_clear_error(&error);
            }
            (*out)->done = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    EXPECT_TRUE(pump_until([&] { return outcome->done; })) << "page script did not finish";
    return outcome->text;
}

void ShellFixture::load(const std::string& uri) {
    bool finished = false;
    // Connected before the load starts so the finish can't be missed. WebKit also reports a failed
    // load as finished, so load returning does not prove that the page arrived.
    gulong id =
        g_signal_connect(app_->web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 *static_cast<bool*>(data) = true;
                         }),
                         &finished);
    webkit_web_view_load_uri(app_->web_view(), uri.c_str());
    EXPECT_TRUE(pump_until([&] { return finished; })) << "did not load " << uri;
    // The handler writes to a local variable, so it must be gone before this function returns.
    g_signal_handler_disconnect(app_->web_view(), id);
}

std::vector<std::string> ShellFixture::opened_urls() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
}

// Serves the added pages over TLS on the loopback interface. Any step that fails records a test
// failure and returns, leaving the base address unset.
HttpsPages::HttpsPages(unsigned port) {
    const char* dir = std::getenv("QUORVAN_TEST_CA_DIR");
    if (!dir) {
        ADD_FAILURE() << "QUORVAN_TEST_CA_DIR is not set: run under run_in_session.sh";
        return;
    }
    std::string cert = std::string(dir) + "/server.pem";
    std::string key = std::string(dir) + "/server.key";
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
    if (!certificate) {
        ADD_FAILURE() << "test certificate: " << error->message;
        g_clear_error(&error);
        return;
    }
    server_ = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
    // With no path given, this handler receives every request.
    soup_server_add_handler(
        server_, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
            auto* self = static_cast<HttpsPages*>(data);
            // Recorded before anything else is decided, so requests also counts stalled and
            // unknown paths.
            self->seen_.emplace_back(path);
            if (std::find(self->stalled_.begin(), self->stalled_.end(), path) !=
                self->stalled_.end()) {
                // Nothing here resumes the message, so the client waits until it gives up or the
                // server goes away.
                soup_server_message_pause(message);
                return;
            }
            // The first entry with the path wins; adding the same path again does not replace it.
            for (const auto& page : self->pages_) {
                if (page.path == path) {
                    soup_server_message_set_status(message, 200, nullptr);
                    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
                    for (const auto& [name, value] : page.headers) {
                        soup_message_headers_append(headers, name.c_str(), value.c_str());
                        // A header with exactly this name turns the answer into a redirect, which
                        // saves the pages a status field.
                        if (name == "Location")
                            soup_server_message_set_status(message, 302, nullptr);
                    }
                    // Copied, since a later add may move the page list while the answer is still
                    // being sent.
                    soup_server_message_set_response(message, page.content_type.c_str(),
                                                     SOUP_MEMORY_COPY, page.body.data(),
                                                     page.body.size());
                    return;
                }
            }
            soup_server_message_set_status(message, 404, nullptr);
        },
        this, nullptr);
    if (!soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_HTTPS, &error)) {
        ADD_FAILURE() << "listen: " << error->message;
        g_clear_error(&error);
        return;
    }
    GSList* uris = soup_server_get_uris(server_);
    GUri* uri = static_cast<GUri*>(uris->data);
    // The port is read back from the server, so a caller can pass 0 and let the system choose a
    // free one.
    base_ = "https://localhost:" + std::to_string(g_uri_get_port(uri));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpsPages::~HttpsPages() {
    if (server_) {
        // Stops listening and drops open connections first, because the handler holds a pointer to
        // this object.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

void HttpsPages::add(const std::string& path, const std::string& html) {
    pages_.push_back({path, "text/html", html, {}});
}

void HttpsPages::add_file(const std::string& path, const std::string& content_type,
                          const std::string& body,
                          std::vector<std::pair<std::string, std::string>> headers) {
    pages_.push_back({path, content_type, body, std::move(headers)});
}

int HttpsPages::requests(const std::string& path) const {
    return static_cast<int>(std::count(seen_.begin(), seen_.end(), path));
}

std::string HttpsPages::url(const std::string& path) const {
    return base_ + path;
}

// Checked ahead of the pages, so a stalled path hangs whether or not a page was added for it.
void HttpsPages::stall(const std::string& path) {
    stalled_.push_back(path);
}

std::string HttpsPages::other_origin_url(const std::string& path) const {
    std::string other = url(path);
    other.replace(other.find("localhost"), 9, "127.0.0.1");
    return other;
}

} // namespace quorvan::shell::testing
