/*
 * Reduces addresses to origins and sorts a page by them: the local origin is tried first, then the
 * web app's, and whatever matches neither is remote.
 */
#include "shell/page_origin.hpp"

#include "shell/command_bridge.hpp"
#include "url/url.hpp"

namespace quorvan::shell {

std::optional<std::string> web_origin_of(std::string_view uri) {
    auto parsed = url::parse_url(uri);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
        return std::nullopt;
    return parsed->origin();
}

PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url,
                         std::string_view local_origin) {
    if (page_origin_of(page_uri, local_origin) == PageOrigin::local)
        return PageOrigin::local;
    auto page = web_origin_of(page_uri);
    auto web_app = web_origin_of(web_app_url);
    // Both must be present, so a web app address without a web origin matches no page.
    if (page && web_app && *page == *web_app)
        return PageOrigin::web_app;
    return PageOrigin::remote;
}

} // namespace quorvan::shell
