/*
 * Serves the local scheme from the built-in assets. WebKit's request comes in at answer_request,
 * the response is worked out in a task on the shared runner, and finish_on_main hands it to WebKit
 * from the main loop. A PendingAnswer carries request and response across and is freed at the end.
 */
#include "shell/linux/local_scheme.hpp"

#include "content/local_origin.hpp"
#include "platform/task_runner.hpp"

#include <libsoup/soup.h>
#include <string_view>
#include <utility>

namespace quorvan::shell::gtk_backend {
namespace {

struct PendingAnswer {
    WebKitURISchemeRequest* request; // one reference held until finished
    LocalResponse response;
};

gboolean finish_on_main(gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    auto& r = pending->response;

    // The bytes are moved, not copied, into a vector that the GBytes owns. The stream keeps its
    // own reference, so the vector lives until WebKit has let go of the stream, well after this
    // function's unrefs if need be.
    auto* body = new std::vector<std::uint8_t>(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);

    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    // The content type set above does not reach the page's view of the
    // headers; the header map does.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                r.access_control_allow_origin.c_str());
    // This call takes ownership of the headers, so they are not freed below.
    webkit_uri_scheme_response_set_http_headers(response, headers);

    webkit_uri_scheme_request_finish_with_response(pending->request, response);

    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(pending->request);
    delete pending;
    // Runs once per answer; `pending` is already gone.
    return G_SOURCE_REMOVE;
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const BuiltinAssets*>(data);
    // The answer comes after this handler has returned, so the request must be kept alive until
    // finish_on_main drops this reference.
    g_object_ref(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    TaskRunner::shared().spawn([request, assets, uri = std::move(uri)] {
        auto* pending = new PendingAnswer{request, serve_local_request(*assets, local_origin, uri)};
        // Default priority, not idle: during start-up the loop is rarely idle
        // (IPC, layout, drawing), and the splash waits on these answers.
        g_idle_add_full(G_PRIORITY_DEFAULT, finish_on_main, pending, nullptr);
    });
}

} // namespace

void register_local_scheme(WebKitWebContext* context, const BuiltinAssets& assets) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
    // WebKit keeps this bare pointer and no destroy function is given, so `assets` must outlive
    // the requests. The cast only fits the gpointer parameter; answer_request reads the assets as
    // const again.
    webkit_web_context_register_uri_scheme(context, local_scheme, answer_request,
                                           const_cast<BuiltinAssets*>(&assets), nullptr);
}

} // namespace quorvan::shell::gtk_backend
