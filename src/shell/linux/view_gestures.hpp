#pragma once

#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Starts noting the user's clicks and key presses in the view, as GTK hands
// them over before WebKit sees them; call once, right after creating it.
void follow_user_gestures(WebKitWebView* view);

// Whether the user clicked or pressed a key in the view within the last
// second, spending that gesture (see UserGesture). Main thread only.
bool take_user_gesture(WebKitWebView* view);

} // namespace quorvan::shell::gtk_backend
