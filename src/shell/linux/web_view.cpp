#include "shell/linux/web_view.hpp"

#include "platform/task_runner.hpp"
#include "shell/command_bridge.hpp"
#include "shell/linux/committed_page.hpp"
#include "shell/linux/local_scheme.hpp"
#include "shell/linux/script_bridge.hpp"
#include "shell/linux/view_gestures.hpp"
#include "shell/mailto_fields.hpp"
#include "shell/url_opener.hpp"

#include <filesystem>
#include <system_error>

namespace quorvan::shell::gtk_backend {
namespace {

WebKitSettings* make_settings(const WindowSettings& window) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !window.javascript_disabled);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (window.user_agent)
        webkit_settings_set_user_agent(settings, window.user_agent->c_str());
    return settings;
}

// Ctrl with plus, minus, zero or the wheel goes to the page like any other
// input (a page may use them); only touchpad pinches, which pages never see
// as events, are swallowed before WebKit turns them into a zoom.
gboolean block_pinch(GtkWidget*, GdkEvent* event, gpointer) {
    return event->type == GDK_TOUCHPAD_PINCH;
}

// Whatever WebKit does with the zoom keys or the wheel the page left alone
// (and a touchscreen pinch) is undone before it is drawn.
void keep_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0)
        webkit_web_view_set_zoom_level(view, 1.0);
}

// The developer tools have no menu entry either.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
    for (GList* item = webkit_context_menu_get_items(menu); item;) {
        GList* next = item->next;
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        auto action = webkit_context_menu_item_get_stock_action(entry);
        if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW)
            webkit_context_menu_remove(menu, entry);
        item = next;
    }
    return FALSE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// Whether a navigation to `target` would take a page that is not ours into
// the local origin (as its page or a frame), where the command bridge answers.
// The page is the one committed: while a load is under way (a redirect's next
// hop included) the view's address is already the target's.
bool enters_local_origin_from_outside(WebKitWebView* view, const char* target) {
    if (!target || page_origin_of(target, local_origin) != PageOrigin::local)
        return false;
    const CommittedPage page = committed_page(view);
    return !page.uri.empty() && page_origin_of(page.uri, local_origin) != PageOrigin::local;
}

bool has_scheme(const char* uri, std::string_view scheme) {
    return uri && g_ascii_strncasecmp(uri, scheme.data(), scheme.size()) == 0;
}

// A mail or phone link is another program's business: loaded in the view it
// would replace the live page with an error. The system's handler gets it
// when the user clicked or typed for it, and the page stays as it is.
bool hand_over_mail_or_phone(WebKitWebView* view, const char* target) {
    if (!has_scheme(target, "mailto:") && !has_scheme(target, "tel:"))
        return false;
    if (take_user_gesture(view))
        TaskRunner::shared().spawn([url = keep_mailto_fields(target)] {
            if (auto opened = open_url(url); !opened)
                g_warning("cannot open %s: %s", url.c_str(), opened.error().c_str());
        });
    return true;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Navigations are all allowed, except from a remote page into the local
    // origin and to mail or phone addresses; responses keep WebKit's own
    // handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (enters_local_origin_from_outside(view, target) || hand_over_mail_or_phone(view, target))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    return FALSE;
}

// Drags that start outside the program are refused outright, so a dropped
// file neither reaches the page nor navigates the view. Drags within the page
// have a source widget and go on as usual.
gboolean refuse_external_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                gpointer) {
    if (gtk_drag_get_source_widget(drag))
        return FALSE;
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean refuse_external_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
    if (gtk_drag_get_source_widget(drag))
        return FALSE;
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
}

// window.close() takes the web view away, with the find bar and downloads
// around it; the window stays on its background.
void close_view(WebKitWebView* view, gpointer) {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    gtk_widget_destroy(parent && !GTK_IS_WINDOW(parent) ? parent : GTK_WIDGET(view));
}

} // namespace

bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

WebKitWebView* create_web_view(WebKitWebContext* context, const AppConfig& config,
                               const std::vector<std::string>& page_scripts) {
    const WindowSettings& window = config.main_window();
    WebKitSettings* settings = make_settings(window);
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "settings", settings, "website-policies", policies,
                                              "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_unref(content);

    Rgba c = window.background_color;
    GdkRGBA background{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);

    follow_committed_page(view);
    follow_user_gestures(view);
    install_page_scripts(webkit_web_view_get_user_content_manager(view), view, config,
                         page_scripts);

    if (!window.zoom_hotkeys_enabled) {
        g_signal_connect(view, "event", G_CALLBACK(block_pinch), nullptr);
        g_signal_connect(view, "notify::zoom-level", G_CALLBACK(keep_zoom), nullptr);
    }
    g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(refuse_external_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(refuse_external_drop), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(close_view), nullptr);
    return view;
}

} // namespace quorvan::shell::gtk_backend
