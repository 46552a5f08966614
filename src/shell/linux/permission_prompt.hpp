#pragma once

#include "shell/permission_store.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Answers the page's permission requests, as asked by the page the top frame
// has committed (see permission_policy.hpp). Notifications, camera,
// microphone, location and clipboard reading are asked of the user once per
// site and kind, screen sharing every time, in a small modal prompt
// ("Consenti" / "Blocca", live after a moment; Esc or closing it blocks), one
// prompt at a time (prompt_queue.hpp); the answers are kept in `store`, and
// the page's permission queries see them. Pointer lock is granted as browsers
// do; device lists follow the camera and microphone answers; anything else is
// refused. Pages that are not http or https get nothing.
void answer_permission_requests(WebKitWebView* view, PermissionStore* store);

// Hands the remembered notification answers to WebKit's persistent
// notification permissions of `context`, so a site allowed before may show
// notifications at once after a restart.
void load_notification_permissions(WebKitWebContext* context, const PermissionStore* store);

} // namespace quorvan::shell::gtk_backend
