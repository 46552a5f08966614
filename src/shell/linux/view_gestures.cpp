/*
 * Records clicks and key presses on a UserGesture attached to the web view, for
 * take_user_gesture() to spend later. follow_user_gestures() must come first, as it attaches the
 * object that the input handler uses unchecked.
 */
#include "shell/linux/view_gestures.hpp"

#include "shell/user_gesture.hpp"

namespace quorvan::shell::gtk_backend {
namespace {

constexpr const char* data_key = "quorvan-user-gesture";

UserGesture* gesture_of(WebKitWebView* view) {
    return static_cast<UserGesture*>(g_object_get_data(G_OBJECT(view), data_key));
}

gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer) {
    // A modifier on its own is no intent to do anything yet.
    const bool counts = event->type == GDK_BUTTON_PRESS ||
                        (event->type == GDK_KEY_PRESS && !event->key.is_modifier);
    if (counts)
        gesture_of(WEBKIT_WEB_VIEW(widget))->note(UserGesture::Clock::now());
    // FALSE lets the event travel on to WebKit; the handler only watches.
    return FALSE;
}

} // namespace

void follow_user_gestures(WebKitWebView* view) {
    // The view owns the gesture: GObject calls the deleter when the view is finalized or the key
    // is set again.
    g_object_set_data_full(G_OBJECT(view), data_key, new UserGesture{},
                           [](gpointer p) { delete static_cast<UserGesture*>(p); });
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), nullptr);
}

bool take_user_gesture(WebKitWebView* view) {
    UserGesture* gesture = gesture_of(view);
    return gesture && gesture->take(UserGesture::Clock::now());
}

} // namespace quorvan::shell::gtk_backend
