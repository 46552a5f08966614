#include "shell/linux/web_origin.hpp"

#include "shell/command_bridge.hpp"
#include "shell/linux/local_scheme.hpp"

#include <glib.h>

namespace quorvan::shell::gtk_backend {

std::optional<std::string> web_origin_of(std::string_view uri) {
    std::string text(uri);
    // Scheme normalisation drops the scheme's default port, as an origin does.
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
    if (!parsed)
        return std::nullopt;
    std::optional<std::string> origin;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (host && *host &&
        (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0)) {
        char* lower_scheme = g_ascii_strdown(scheme, -1);
        char* lower_host = g_ascii_strdown(host, -1);
        origin = std::string(lower_scheme) + "://";
        // An IPv6 literal keeps its brackets in an origin.
        bool ipv6 = std::string_view(lower_host).find(':') != std::string_view::npos;
        origin->append(ipv6 ? "[" : "").append(lower_host).append(ipv6 ? "]" : "");
        if (int port = g_uri_get_port(parsed); port > 0)
            origin->append(":").append(std::to_string(port));
        g_free(lower_scheme);
        g_free(lower_host);
    }
    g_uri_unref(parsed);
    return origin;
}

PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url) {
    if (page_origin_of(page_uri, local_origin) == PageOrigin::local)
        return PageOrigin::local;
    auto page = web_origin_of(page_uri);
    auto web_app = web_origin_of(web_app_url);
    if (page && web_app && *page == *web_app)
        return PageOrigin::web_app;
    return PageOrigin::remote;
}

} // namespace quorvan::shell::gtk_backend
