#pragma once

#include "shell/permission_store.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Answers the page's permission requests. Notifications, camera, microphone,
// screen sharing, location and clipboard reading are asked of the user once
// per site and kind in a small modal prompt ("Consenti" / "Blocca"; Esc or
// closing it blocks) and then answered from `store`; the page's permission
// queries see the remembered answers. Pointer lock is granted as browsers do;
// device lists follow the camera and microphone answers; anything else is
// refused. Pages that are not http or https get nothing.
void answer_permission_requests(WebKitWebView* view, PermissionStore* store);

// Hands the remembered notification answers to WebKit's persistent
// notification permissions of `context`, so a site allowed before may show
// notifications at once after a restart.
void load_notification_permissions(WebKitWebContext* context, const PermissionStore* store);

} // namespace quorvan::shell::gtk_backend
