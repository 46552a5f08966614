/*
 * Answers failed loads in a web view with a page built for the kind of failure, and tries again
 * when the network returns. load_failure_of turns the error into a reason, or into none where no
 * page is due; TLS failures arrive by a signal of their own and skip that step. Both paths meet in
 * show_failure_page, which sets a flag that the next committed load turns into "our page is on
 * view". The network handler checks this before it reloads. The state belongs to the view and is
 * freed with it.
 */
#include "shell/linux/load_failure.hpp"

#include "shell/linux/web_origin.hpp"

#include <gio/gio.h>

namespace quorvan::shell::gtk_backend {
namespace {

struct FailureState {
    std::string web_app_url;
    bool failure_page_requested = false; // our page is loading
    bool showing_failure_page = false;   // our page is what the view shows
};

std::string host_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : uri;
    if (parsed)
        g_uri_unref(parsed);
    return host;
}

bool network_available() {
    return g_network_monitor_get_network_available(g_network_monitor_get_default());
}

void show_failure_page(WebKitWebView* view, FailureState* state, const char* failing_uri,
                       LoadFailure failure) {
    bool is_web_app = classify_page(failing_uri, state->web_app_url) == PageOrigin::web_app;
    std::string page = load_failure_page(failure, failing_uri, host_of(failing_uri), is_web_app);
    // Set before the load starts, so that its commit is recognised as ours.
    state->failure_page_requested = true;
    webkit_web_view_load_alternate_html(view, page.c_str(), failing_uri, nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri,
                        GError* error, gpointer data) {
    auto failure = load_failure_of(error, network_available());
    // FALSE lets WebKit go on with its own handling of the failure; TRUE below stops it from
    // replacing our page.
    if (!failure || !failing_uri)
        return FALSE;
    show_failure_page(view, static_cast<FailureState*>(data), failing_uri, *failure);
    return TRUE;
}

gboolean on_tls_failure(WebKitWebView* view, const char* failing_uri, GTlsCertificate*,
                        GTlsCertificateFlags, gpointer data) {
    show_failure_page(view, static_cast<FailureState*>(data), failing_uri, LoadFailure::insecure);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<FailureState*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // The flag is handed on once: our page's commit makes this true and clears the request, so the
    // commit of the next ordinary page makes it false again.
    state->showing_failure_page = state->failure_page_requested;
    state->failure_page_requested = false;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto* state = static_cast<FailureState*>(g_object_get_data(G_OBJECT(view), "quorvan-failure"));
    // A load already under way is left alone, since a reload would interrupt it.
    if (available && state && state->showing_failure_page && !webkit_web_view_is_loading(view))
        webkit_web_view_reload(view);
}

} // namespace

std::optional<LoadFailure> load_failure_of(const GError* error, bool network_is_available) {
    if (!error)
        return std::nullopt;
    // Stopped loads, downloads and content the view hands elsewhere are not
    // failures the user needs a page for.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
        return std::nullopt;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return std::nullopt;
    // Tested before the error's own kind: without a network a failed name lookup is reported as
    // offline, not as an unknown host.
    if (!network_is_available)
        return LoadFailure::offline;
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailure::host_not_found;
    if (error->domain == G_TLS_ERROR)
        return LoadFailure::insecure;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailure::timed_out;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return LoadFailure::host_not_found;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_CONNECTION_CLOSED: // also G_IO_ERROR_BROKEN_PIPE
            return LoadFailure::unreachable;
        case G_IO_ERROR_NOT_CONNECTED:
            return LoadFailure::offline;
        default:
            break;
        }
    }
    return LoadFailure::other;
}

void show_own_page_on_load_failure(WebKitWebView* view, std::string web_app_url) {
    // The handlers below share this raw pointer. Call this once per view: a second call would
    // replace the data and free the state that the first handlers still use.
    auto* state = new FailureState{std::move(web_app_url)};
    g_object_set_data_full(G_OBJECT(view), "quorvan-failure", state,
                           [](gpointer p) { delete static_cast<FailureState*>(p); });
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), state);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failure), state);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
    // Disconnected by itself when the view goes.
    g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                            G_CALLBACK(on_network_changed), view, GConnectFlags{});
}

} // namespace quorvan::shell::gtk_backend
