#include "shell/linux/browser_keys.hpp"

namespace quorvan::shell::gtk_backend {
namespace {

struct Chrome {
    GtkWindow* window;
    WebKitWebView* view;
    FindBar* find_bar;
};

void print_page(const Chrome& chrome) {
    WebKitPrintOperation* operation = webkit_print_operation_new(chrome.view);
    webkit_print_operation_run_dialog(operation, chrome.window);
    g_object_unref(operation);
}

bool do_browser_key(const Chrome& chrome, const GdkEventKey* key) {
    GdkModifierType modifiers = gtk_accelerator_get_default_mod_mask();
    auto state = static_cast<GdkModifierType>(key->state & modifiers);
    bool ctrl = state == GDK_CONTROL_MASK;
    bool ctrl_shift = state == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    bool alt = state == GDK_MOD1_MASK;
    bool none = state == 0;
    bool shift = state == GDK_SHIFT_MASK;
    guint keyval = gdk_keyval_to_lower(key->keyval);

    auto reload = [&] {
        webkit_web_view_reload(chrome.view);
        return true;
    };
    auto reload_fresh = [&] {
        webkit_web_view_reload_bypass_cache(chrome.view);
        return true;
    };

    switch (keyval) {
    case GDK_KEY_F5:
        if (none)
            return reload();
        if (ctrl || shift)
            return reload_fresh();
        return false;
    case GDK_KEY_r:
        if (ctrl)
            return reload();
        if (ctrl_shift)
            return reload_fresh();
        return false;
    case GDK_KEY_f:
        if (!ctrl)
            return false;
        chrome.find_bar->open();
        return true;
    case GDK_KEY_g:
    case GDK_KEY_F3: {
        bool forward = keyval == GDK_KEY_g ? ctrl : none;
        bool backward = keyval == GDK_KEY_g ? ctrl_shift : shift;
        if (forward)
            chrome.find_bar->next();
        else if (backward)
            chrome.find_bar->previous();
        return forward || backward;
    }
    case GDK_KEY_Escape:
        if (!none || !chrome.find_bar->is_open())
            return false;
        chrome.find_bar->close();
        return true;
    case GDK_KEY_p:
        if (!ctrl)
            return false;
        print_page(chrome);
        return true;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        if (!alt)
            return false;
        webkit_web_view_go_back(chrome.view);
        return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        if (!alt)
            return false;
        webkit_web_view_go_forward(chrome.view);
        return true;
    case GDK_KEY_Back:
        webkit_web_view_go_back(chrome.view);
        return true;
    case GDK_KEY_Forward:
        webkit_web_view_go_forward(chrome.view);
        return true;
    default:
        return false;
    }
}

// WebKit answers a key press at once and hands it to the page; a key the page
// did not cancel comes back through the widget tree with the view's own
// handler declining it, so handlers connected after the view's see exactly
// the keys the page left alone.
gboolean on_key_left_by_page(GtkWidget*, GdkEventKey* key, gpointer data) {
    return do_browser_key(*static_cast<Chrome*>(data), key);
}

// Alt with an arrow also scrolls, so WebKit counts it as handled by the page
// whatever the page did; like a browser, history takes it first.
bool is_history_key(const GdkEventKey* key) {
    auto state = key->state & gtk_accelerator_get_default_mod_mask();
    switch (key->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return state == GDK_MOD1_MASK;
    default:
        return false;
    }
}

// Keys typed outside the page (the find bar's entry) do their job at once.
gboolean on_window_key(GtkWidget* window, GdkEventKey* key, gpointer view) {
    auto* chrome = static_cast<Chrome*>(g_object_get_data(G_OBJECT(view), "quorvan-browser-keys"));
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && focus == GTK_WIDGET(chrome->view) && !is_history_key(key))
        return FALSE;
    return do_browser_key(*chrome, key);
}

// The mouse's back and forward buttons.
gboolean on_button(GtkWidget*, GdkEventButton* button, gpointer data) {
    auto* chrome = static_cast<Chrome*>(data);
    if (button->type != GDK_BUTTON_PRESS)
        return FALSE;
    if (button->button == 8) {
        webkit_web_view_go_back(chrome->view);
        return TRUE;
    }
    if (button->button == 9) {
        webkit_web_view_go_forward(chrome->view);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void install_browser_keys(GtkWindow* window, WebKitWebView* view, FindBar* find_bar) {
    auto* chrome = new Chrome{window, view, find_bar};
    g_object_set_data_full(G_OBJECT(view), "quorvan-browser-keys", chrome,
                           [](gpointer p) { delete static_cast<Chrome*>(p); });
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_left_by_page), chrome);
    g_signal_connect_after(view, "button-press-event", G_CALLBACK(on_button), chrome);
    // The window may outlive the view (window.close()); the handler goes with it.
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(on_window_key), view,
                            GConnectFlags{});
}

} // namespace quorvan::shell::gtk_backend
