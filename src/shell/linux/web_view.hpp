#pragma once

#include "config/app_config.hpp"

#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The main window's web view with its settings and policies: developer
// tools, zoom and swipe navigation off, autoplay allowed, new windows and
// external drops refused, every navigation allowed, the background colour
// behind the page and the scripts for every page. Not yet loaded.
WebKitWebView* create_web_view(WebKitWebContext* context, const AppConfig& config,
                               const std::vector<std::string>& page_scripts);

// Whether the machine has a GPU render node; without one WebKit's GL path
// only costs time before the first paint.
bool has_render_node();

} // namespace quorvan::shell::gtk_backend
