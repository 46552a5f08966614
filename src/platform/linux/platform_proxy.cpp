// The desktop's proxy settings through GIO's proxy resolver (GNOME's settings
// or libproxy, with PAC scripts), as WebKit uses them for the pages.
#include "platform/platform.hpp"

#include <gio/gio.h>

namespace quorvan::platform {

std::optional<std::string> desktop_proxy_for(std::string_view url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    // GIO's fallback answers "direct" for everything; it knows no settings.
    if (!resolver || !g_proxy_resolver_is_supported(resolver))
        return std::nullopt;
    std::string text(url);
    GError* error = nullptr;
    char** proxies = g_proxy_resolver_lookup(resolver, text.c_str(), nullptr, &error);
    if (!proxies) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The first the client can speak; libcurl knows http, https and socks.
    std::optional<std::string> chosen;
    for (char** p = proxies; *p && !chosen; ++p) {
        std::string_view proxy = *p;
        if (proxy == "direct://")
            chosen = "";
        else if (proxy.starts_with("http://") || proxy.starts_with("https://") ||
                 proxy.starts_with("socks4://") || proxy.starts_with("socks4a://") ||
                 proxy.starts_with("socks5://") || proxy.starts_with("socks5h://"))
            chosen = std::string(proxy);
    }
    g_strfreev(proxies);
    return chosen;
}

} // namespace quorvan::platform
