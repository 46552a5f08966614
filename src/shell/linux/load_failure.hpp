#pragma once

#include "shell/load_failure_page.hpp"

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Replaces WebKit's bare error text with our own page whenever a page of the
// view fails to load (a cancelled load or a download is not a failure), and
// reloads the failed address when the network comes back. The failed page
// keeps its address, so a reload retries it. `web_app_url` names the web app.
void show_own_page_on_load_failure(WebKitWebView* view, std::string web_app_url);

// The reason to show for a load error, if the error is one to show a page for.
std::optional<LoadFailure> load_failure_of(const GError* error, bool network_available);

} // namespace quorvan::shell::gtk_backend
