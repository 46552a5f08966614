#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// What the view's top frame shows, as far as deciding a caller goes. WebKit
// sets the view's "uri" to a navigation's target as soon as the navigation
// starts, while the old page runs on until the new one commits; a page judged
// by that address would borrow the rights of the page it is leaving for. This
// keeps the address the top frame has committed instead, and whether a
// navigation is under way. Main thread only.
struct CommittedPage {
    std::string uri;            // empty until the first page commits
    bool between_pages = false; // a top-frame load started and has not committed
};

// Starts following the view's top frame; call once, right after creating it.
void follow_committed_page(WebKitWebView* view);

// The view's committed page; a view that is not followed has none, and counts
// as between pages.
CommittedPage committed_page(WebKitWebView* view);

} // namespace quorvan::shell::gtk_backend
