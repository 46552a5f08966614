// The floor for the start-up benchmark: the least a WebKitGTK program can do
// to show the same splash page the same way (same window, same scheme, same
// embedded content, same background before the page paints), with none of
// the shell's other settings or scripts.
#include "content/builtin_assets.hpp"
#include "content/local_origin.hpp"

#include <filesystem>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

void answer(WebKitURISchemeRequest* request, gpointer) {
    auto response =
        quorvan::serve_local_request(quorvan::embedded_builtin_assets(), "quorvan://localhost",
                                     webkit_uri_scheme_request_get_uri(request));
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(response.body.size()),
                                     response.content_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Without a render node WebKit's GPU path runs on a software GL, which costs
// more than its plain software rendering; the shell draws the same way.
bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "quorvan", answer, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvan");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    // The page's own background, as the shell shows it: without it the view
    // is white until the page paints.
    GdkRGBA background{0x0E / 255.0, 0x11 / 255.0, 0x17 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quorvan://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
}
