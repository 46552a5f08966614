/*
 * Pins down how the GTK shell judges an address or a failed load, and the page it shows for a
 * failure. The first test sorts addresses into local, web_app or remote through classify_page,
 * which compares origins. The second turns GLib and WebKit errors, with an online flag, into a
 * LoadFailure, or into none where no page is due. The last checks the HTML that load_failure_page
 * builds for such a failure. All of them work on plain values, without a window or a network.
 */
#include "shell/linux/load_failure.hpp"
#include "shell/linux/web_origin.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace quorvan::shell::gtk_backend {
namespace {

TEST(ClassifyPage, OnlyTheWebAppsExactOriginIsTheWebApp) {
    const std::string web_app = "https://app.quorvan.example/";
    const struct {
        const char* uri;
        PageOrigin origin;
    } cases[] = {
        {"quorvan://localhost/index.html", PageOrigin::local},
        {"https://app.quorvan.example/", PageOrigin::web_app},
        {"https://app.quorvan.example/feed?x=1#top", PageOrigin::web_app},
        {"https://APP.Quorvan.example:443/feed", PageOrigin::web_app},
        {"https://app.quorvan.example:8443/", PageOrigin::remote},
        {"http://app.quorvan.example/", PageOrigin::remote},
        {"https://evil.app.quorvan.example/", PageOrigin::remote},
        {"https://app.quorvan.example.evil.example/", PageOrigin::remote},
        {"https://user@evil.example/app.quorvan.example/", PageOrigin::remote},
        // Read as a browser reads the address bar: escapes in the host are
        // decoded, while a trailing dot names another origin.
        {"https://app%2Equorvan.example/x", PageOrigin::web_app},
        {"https://app.quorvan.example./", PageOrigin::remote},
        {"about:blank", PageOrigin::remote},
        {"", PageOrigin::remote},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_page(c.uri, web_app), c.origin) << c.uri;
    EXPECT_EQ(classify_page("https://127.0.0.1:8443/a", "https://127.0.0.1:8443/"),
              PageOrigin::web_app);
    EXPECT_EQ(classify_page("https://[::1]:8443/a", "https://[::1]:8443/"), PageOrigin::web_app);
    // The path goes; the port and the brackets of an IPv6 host stay.
    EXPECT_EQ(web_origin_of("https://[::1]:8443/a"), "https://[::1]:8443");
    EXPECT_EQ(web_origin_of("mailto:a@example.org"), std::nullopt);
}

// The online flag decides between two readings of one error: G_RESOLVER_ERROR_NOT_FOUND is
// host_not_found when online and offline when not.
TEST(LoadFailureOf, PlainReasonsAndNoPageForStoppedLoadsOrDownloads) {
    const struct {
        GQuark domain;
        int code;
        bool online;
        std::optional<LoadFailure> failure;
    } cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, std::nullopt},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, false, std::nullopt},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
         std::nullopt},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, true, std::nullopt},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true, LoadFailure::host_not_found},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, LoadFailure::offline},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true, LoadFailure::unreachable},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, LoadFailure::timed_out},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true, LoadFailure::insecure},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, LoadFailure::other},
    };
    for (const auto& c : cases) {
        // Codes are unique only within their domain, so each case needs both.
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        EXPECT_EQ(load_failure_of(error, c.online), c.failure)
            << g_quark_to_string(c.domain) << " " << c.code << " online " << c.online;
        // The error still belongs to the test here, so load_failure_of must only read it.
        g_error_free(error);
    }
    EXPECT_EQ(load_failure_of(nullptr, true), std::nullopt);
}

TEST(LoadFailurePage, NamesTheSiteEscapedAndTheWebAppByName) {
    std::string other =
        load_failure_page(LoadFailure::timed_out, "https://x.example/</script><script>alert(1)//\"",
                          "<b>x</b>&co", false);
    EXPECT_NE(other.find("<title>Impossibile aprire &lt;b&gt;x&lt;/b&gt;&amp;co</title>"),
              std::string::npos);
    EXPECT_EQ(other.find("<b>x</b>"), std::string::npos);
    // The address to retry cannot end the page's script.
    EXPECT_NE(other.find("location.replace(\"https://x.example/\\u003c/script\\u003e"
                         "\\u003cscript\\u003ealert(1)//\\\"\")"),
              std::string::npos);
    EXPECT_NE(other.find("troppo tempo"), std::string::npos);
    std::string web_app = load_failure_page(LoadFailure::offline, "https://app.quorvan.example/",
                                            "app.quorvan.example", true);
    EXPECT_NE(web_app.find("<h1>Impossibile raggiungere Quorvan</h1>"), std::string::npos);
    EXPECT_NE(web_app.find("non è connesso a Internet"), std::string::npos);
    EXPECT_NE(web_app.find(">Riprova</button>"), std::string::npos);
}

} // namespace
} // namespace quorvan::shell::gtk_backend
