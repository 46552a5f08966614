#include "shell/linux/permission_prompt.hpp"

#include "shell/linux/web_origin.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::shell::gtk_backend {
namespace {

std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return {PermissionKind::notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return {PermissionKind::location};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return {PermissionKind::clipboard};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media))
            return {PermissionKind::screen};
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media))
            kinds.push_back(PermissionKind::camera);
        if (webkit_user_media_permission_is_for_audio_device(media))
            kinds.push_back(PermissionKind::microphone);
        return kinds;
    }
    return {};
}

std::string what_is_asked(const std::vector<PermissionKind>& kinds) {
    auto has = [&](PermissionKind k) {
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    if (has(PermissionKind::camera) && has(PermissionKind::microphone))
        return "usare la fotocamera e il microfono";
    switch (kinds.front()) {
    case PermissionKind::notifications:
        return "mostrare notifiche";
    case PermissionKind::camera:
        return "usare la fotocamera";
    case PermissionKind::microphone:
        return "usare il microfono";
    case PermissionKind::screen:
        return "condividere lo schermo";
    case PermissionKind::location:
        return "conoscere la tua posizione";
    case PermissionKind::clipboard:
        return "leggere gli appunti";
    }
    return "";
}

std::string host_of(const std::string& origin) {
    std::size_t start = origin.find("://");
    return start == std::string::npos ? origin : origin.substr(start + 3);
}

struct PendingPrompt {
    WebKitPermissionRequest* request; // a reference held until answered
    PermissionStore* store;
    std::string origin;
    std::vector<PermissionKind> kinds;
};

void on_prompt_answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingPrompt*>(data);
    bool allow = response == GTK_RESPONSE_ACCEPT;
    for (PermissionKind kind : pending->kinds)
        if (auto kept = pending->store->remember(pending->origin, kind, allow); !kept)
            g_warning("permission not remembered: %s", kept.error().c_str());
    if (allow)
        webkit_permission_request_allow(pending->request);
    else
        webkit_permission_request_deny(pending->request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_prompt(WebKitWebView* view, PendingPrompt* pending) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Autorizzazione richiesta", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Blocca",
        GTK_RESPONSE_REJECT, "_Consenti", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);

    char* site = g_markup_escape_text(host_of(pending->origin).c_str(), -1);
    std::string markup =
        std::string("<b>") + site + "</b> vuole " + what_is_asked(pending->kinds) + ".";
    g_free(site);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-question", GTK_ICON_SIZE_DIALOG);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(row), 16);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                       0);

    // Esc, the close box or the window going away all answer "Blocca".
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_prompt_answer), pending,
        [](gpointer data, GClosure*) {
            auto* p = static_cast<PendingPrompt*>(data);
            g_object_unref(p->request);
            delete p;
        },
        GConnectFlags{});
    gtk_widget_show_all(dialog);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    auto* store = static_cast<PermissionStore*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::optional<std::string> origin = web_origin_of(uri ? uri : "");

    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        bool media =
            origin && (store->allowed(*origin, PermissionKind::camera).value_or(false) ||
                       store->allowed(*origin, PermissionKind::microphone).value_or(false));
        media ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
        return TRUE;
    }
    std::vector<PermissionKind> kinds = kinds_of(request);
    if (!origin || kinds.empty()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    // Remembered answers decide; one kind blocked blocks the request.
    bool all_allowed = true;
    for (PermissionKind kind : kinds) {
        auto answer = store->allowed(*origin, kind);
        if (answer == false) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        all_allowed = all_allowed && answer == true;
    }
    if (all_allowed) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    g_object_ref(request);
    show_prompt(view, new PendingPrompt{request, store, *origin, std::move(kinds)});
    return TRUE;
}

std::optional<PermissionKind> kind_of_query(const char* name) {
    std::string_view n = name ? name : "";
    if (n == "notifications" || n == "push")
        return PermissionKind::notifications;
    if (n == "camera")
        return PermissionKind::camera;
    if (n == "microphone")
        return PermissionKind::microphone;
    if (n == "geolocation")
        return PermissionKind::location;
    if (n == "clipboard-read")
        return PermissionKind::clipboard;
    return std::nullopt;
}

gboolean on_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* store = static_cast<PermissionStore*>(data);
    auto kind = kind_of_query(webkit_permission_state_query_get_name(query));
    WebKitSecurityOrigin* security = webkit_permission_state_query_get_security_origin(query);
    char* text = security ? webkit_security_origin_to_string(security) : nullptr;
    std::optional<std::string> origin = web_origin_of(text ? text : "");
    g_free(text);
    if (!kind || !origin)
        return FALSE; // WebKit's own answer
    auto answer = store->allowed(*origin, *kind);
    webkit_permission_state_query_finish(query, !answer   ? WEBKIT_PERMISSION_STATE_PROMPT
                                                : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                                                          : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

GList* security_origins(const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const auto& origin : origins)
        list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
}

} // namespace

void answer_permission_requests(WebKitWebView* view, PermissionStore* store) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), store);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_permission_query), store);
}

void load_notification_permissions(WebKitWebContext* context, const PermissionStore* store) {
    g_signal_connect(
        context, "initialize-notification-permissions",
        G_CALLBACK(+[](WebKitWebContext* ctx, gpointer data) {
            auto* s = static_cast<const PermissionStore*>(data);
            GList* allowed = security_origins(s->origins(PermissionKind::notifications, true));
            GList* blocked = security_origins(s->origins(PermissionKind::notifications, false));
            webkit_web_context_initialize_notification_permissions(ctx, allowed, blocked);
            g_list_free_full(allowed,
                             reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
            g_list_free_full(blocked,
                             reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
        }),
        const_cast<PermissionStore*>(store));
}

} // namespace quorvan::shell::gtk_backend
