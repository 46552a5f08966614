#include "shell/linux/committed_page.hpp"

#include "url/url.hpp"

namespace quorvan::shell::gtk_backend {
namespace {

constexpr const char* data_key = "quorvan-committed-page";

CommittedPage* page_of(WebKitWebView* view) {
    return static_cast<CommittedPage*>(g_object_get_data(G_OBJECT(view), data_key));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    CommittedPage* page = page_of(view);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        page->between_pages = true;
        break;
    case WEBKIT_LOAD_COMMITTED: {
        // At this point the view's address is the committed document's, with
        // every redirect followed.
        const char* uri = webkit_web_view_get_uri(view);
        page->uri = uri ? uri : "";
        page->between_pages = false;
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        // A load that failed or was cancelled before committing leaves the
        // old page where it was.
        page->between_pages = false;
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

bool same_origin(std::string_view a, std::string_view b) {
    auto first = url::parse_url(a);
    auto second = url::parse_url(b);
    return first && second && first->scheme == second->scheme && first->host &&
           first->host == second->host && first->port == second->port;
}

// Same-document navigations (fragments, the history API) fire no load events;
// the address follows them so that it stays current. They cannot leave the
// origin, so an address of another origin is a navigation's pending target,
// whichever of the two signals WebKit sends first.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    CommittedPage* page = page_of(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (page->between_pages || page->uri.empty() || !uri || !same_origin(page->uri, uri))
        return;
    page->uri = uri;
}

} // namespace

void follow_committed_page(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), data_key, new CommittedPage{},
                           [](gpointer p) { delete static_cast<CommittedPage*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
}

CommittedPage committed_page(WebKitWebView* view) {
    const CommittedPage* page = page_of(view);
    return page ? *page : CommittedPage{{}, true};
}

} // namespace quorvan::shell::gtk_backend
