#pragma once

#include "config/app_config.hpp"

#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// Adds the command bridge and then the services' scripts to the top frame of
// every page, before the page's own scripts, and answers the bridge's calls
// for the pages of `view` with the capability set of `config`.
void install_page_scripts(WebKitUserContentManager* manager, WebKitWebView* view,
                          const AppConfig& config, const std::vector<std::string>& scripts);

} // namespace quorvan::shell::gtk_backend
